#!/usr/bin/python3
"""Time from process start to the first frame: Brisa's start-up against the floor program.

Run in a private home under a display of its own, from the repository root:
    tests/run-with-xvfb.sh build/bench-home python3 build/bench/startup/run.py
(the script empties and uses build/bench-home as HOME, never the real home); both programs are started
alternately, ROUNDS times each, and the medians are compared.
"""
import os
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 7


def measure(program):
    start = time.perf_counter()
    proc = subprocess.Popen([os.path.join(here, program)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    line = proc.stdout.readline()
    elapsed = time.perf_counter() - start
    proc.wait(timeout=30)
    if line.strip() != b"frame":
        raise SystemExit(f"{program} showed no frame")
    return elapsed * 1000.0


results = {"bench_startup_brisa": [], "bench_startup_floor": []}
for _ in range(rounds):
    for program in results:
        results[program].append(measure(program))
brisa = statistics.median(results["bench_startup_brisa"])
floor = statistics.median(results["bench_startup_floor"])
print(f"first frame, median of {rounds}: brisa {brisa:.0f} ms, floor {floor:.0f} ms, ratio {brisa / floor:.2f}")
