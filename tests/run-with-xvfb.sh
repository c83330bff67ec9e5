#!/usr/bin/env bash
# run-with-xvfb.sh HOME_FOLDER COMMAND...: runs a window test on its own Xvfb server in a fresh
# private home. The web engine's sandbox cannot run as root, so it is switched off only then.
set -eu
home=$1; shift
rm -rf "$home"; mkdir -p "$home"/{data,cache,config,tmp,run}; chmod 700 "$home"/run
home=$(cd "$home" && pwd)
# The same private home as ctest gives, also when run by hand: nothing touches the real one.
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config" \
  TMPDIR="$home/tmp" XDG_RUNTIME_DIR="$home/run"
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
export QT_QPA_PLATFORM=xcb
fifo="$home/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fifo" 2>"$home/xvfb.log" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; wait $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [ -s "$fifo" ] && break
  sleep 0.05
done
display=$(head -n1 "$fifo")
[ -n "$display" ] || { echo "Xvfb did not start" >&2; cat "$home/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display"
"$@"
