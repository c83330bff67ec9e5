#!/usr/bin/python3
"""Time from process start to what a user waits for: Brisa's start-up against the floor program.

Run it under a display, from the build folder:
    tests/run-with-xvfb.sh /tmp/bench-home python3 build/bench/startup/run.py [ROUNDS] [--phases]

Every run starts in a fresh private home. Warm runs find the cache folder as an earlier run of the
same program left it (QML and shader caches filled); cold runs find it empty, as on a first start
after installing. Brisa runs against the identity-server peer and the main web server stand-in on
loopback and also reports when the login panel has loaded the sign-in page. Brisa and the floor
program (the least Qt Quick window with the web engine initialised, as large as Brisa's window at
its start: the screen's work area, maximised) alternate within each round; the figures are medians
of ROUNDS (default 7). --phases adds the medians of the programs' own timestamps (milliseconds
since process start at the end of each step). --before=PROGRAM adds a third program to each round,
the bench_startup_brisa of an earlier build, so that before and after are measured under the same
load of the machine.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
source = "@CMAKE_SOURCE_DIR@"
args = [a for a in sys.argv[1:] if not a.startswith("--")]
rounds = int(args[0]) if args else 7
show_phases = "--phases" in sys.argv
BRISA, FLOOR, BEFORE = "bench_startup_brisa", "bench_startup_floor", "before"
before = next((a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--before=")), None)
PROGRAMS = (BRISA, FLOOR, BEFORE) if before else (BRISA, FLOOR)


class Service:
    """A peer of the test suite: a node script that prints one JSON line once it listens."""

    def __init__(self, script, cwd, args=()):
        self.proc = subprocess.Popen(["node", script, *args], cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = self.proc.stdout.readline()
        if not line:
            raise SystemExit(f"{script} did not start")
        self.port = json.loads(line)["port"]

    def stop(self):
        self.proc.stdin.close()  # the identity server ends with its input
        self.proc.terminate()
        self.proc.wait(timeout=10)


def fresh_home(folder, cache_template=None):
    env = dict(os.environ)
    for key, sub in (("HOME", ""), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                     ("XDG_CONFIG_HOME", "config"), ("TMPDIR", "tmp"), ("XDG_RUNTIME_DIR", "run")):
        path = os.path.join(folder, sub)
        if key == "XDG_CACHE_HOME" and cache_template:
            shutil.copytree(cache_template, path, symlinks=True)
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[key] = path
    return env


def run(program, home, deployment, cache_template=None):
    """One start; returns {line: ms since start} for the lines it printed and its phases."""
    env = fresh_home(home, cache_template)
    env["BRISA_DEPLOYMENT"] = deployment
    command = [os.path.abspath(before) if program == BEFORE else os.path.join(here, program)]
    expected = ["frame"]
    if program in (BRISA, BEFORE):
        command.append("--signin")
        expected.append("signin")
    env["BENCH_T0"] = repr(time.clock_gettime(time.CLOCK_MONOTONIC))
    start = time.perf_counter()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    seen = {}
    for name in expected:
        line = proc.stdout.readline().strip().decode()
        if line != name:
            proc.kill()
            raise SystemExit(f"{program} printed {line!r} instead of {name!r}:\n{proc.stderr.read().decode()}")
        seen[name] = (time.perf_counter() - start) * 1000.0
    _, err = proc.communicate(timeout=30)
    phases = {}
    for text in err.decode(errors="replace").splitlines():
        parts = text.split()
        if len(parts) == 3 and parts[0] == "phase":
            phases.setdefault(parts[1], float(parts[2]))
    return seen, phases


def main():
    base = tempfile.mkdtemp(prefix="brisa-bench-")
    identity = Service("server.js", os.path.join(source, "tests", "peers", "oidc"))
    userinfo = f"http://127.0.0.1:{identity.port}/auth/realms/ruv/protocol/openid-connect/userinfo"
    web = Service("server.js", os.path.join(source, "tests", "peers", "publisher"), ["--userinfo", userinfo])
    try:
        deployment = os.path.join(base, "deployment.json")
        # The deployment's key pair, as an installation ships it: without one, every run in a fresh
        # home would first make the application's own pair.
        private_key, public_key = os.path.join(base, "private.pem"), os.path.join(base, "public.pem")
        subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:4096",
                        "-out", private_key], check=True, stderr=subprocess.DEVNULL)
        subprocess.run(["openssl", "pkey", "-in", private_key, "-pubout", "-out", public_key], check=True)
        with open(deployment, "w") as f:
            json.dump({"ssoHost": f"http://127.0.0.1:{web.port}", "keycloakHost": f"http://127.0.0.1:{identity.port}",
                       "bridgeHost": f"http://127.0.0.1:{web.port}", "annotationHost": f"http://127.0.0.1:{web.port}",
                       "updateHost": f"http://127.0.0.1:{web.port}",
                       "publicKeyFile": public_key, "privateKeyFile": private_key}, f)
        load_before = os.getloadavg()[0]
        # The warm cache folder: what a first run of each program leaves behind.
        templates = {}
        for program in PROGRAMS:
            home = os.path.join(base, "prime-" + program)
            run(program, home, deployment)
            templates[program] = os.path.join(home, "cache")
        results = {}
        for i in range(rounds):
            for kind in ("warm", "cold"):
                for program in PROGRAMS:
                    home = os.path.join(base, f"{kind}-{program}-{i}")
                    seen, phases = run(program, home, deployment, templates[program] if kind == "warm" else None)
                    entry = results.setdefault((kind, program), {"lines": {}, "phases": {}})
                    for name, ms in seen.items():
                        entry["lines"].setdefault(name, []).append(ms)
                    for name, ms in phases.items():
                        entry["phases"].setdefault(name, []).append(ms)
                    shutil.rmtree(home, ignore_errors=True)
        load_after = os.getloadavg()[0]
    finally:
        identity.stop()
        web.stop()
        shutil.rmtree(base, ignore_errors=True)

    def median(kind, program, line):
        return statistics.median(results[(kind, program)]["lines"][line])

    for kind in ("warm", "cold"):
        brisa, floor = median(kind, BRISA, "frame"), median(kind, FLOOR, "frame")
        print(f"first frame {kind}, median of {rounds}: brisa {brisa:.0f} ms, floor {floor:.0f} ms, "
              f"ratio {brisa / floor:.2f}")
        if before:
            earlier = median(kind, BEFORE, "frame")
            print(f"first frame {kind} before, median of {rounds}: brisa {earlier:.0f} ms, floor {floor:.0f} ms, "
                  f"ratio {earlier / floor:.2f}")
    for kind in ("warm", "cold"):
        print(f"sign-in page shown {kind}, median of {rounds}: brisa {median(kind, BRISA, 'signin'):.0f} ms")
        if before:
            print(f"sign-in page shown {kind} before, median of {rounds}: brisa {median(kind, BEFORE, 'signin'):.0f} ms")
    print(f"load average {load_before:.1f} before, {load_after:.1f} after, {os.cpu_count()} processors")
    if show_phases:
        for (kind, program), entry in sorted(results.items()):
            steps = sorted(entry["phases"].items(), key=lambda item: statistics.median(item[1]))
            print(f"phases {kind} {program}: "
                  + ", ".join(f"{name} {statistics.median(values):.0f}" for name, values in steps))


main()
