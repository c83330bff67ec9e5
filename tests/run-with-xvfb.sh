#!/usr/bin/env bash
# run-with-xvfb.sh HOME_FOLDER COMMAND...: runs a window test on its own Xvfb server in a fresh
# private home. The web engine's sandbox cannot run as root, so it is switched off only then.
set -eu
. "$(dirname "$0")/test-home.sh" "$1"; shift
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
export QT_QPA_PLATFORM=xcb
fifo="$home/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fifo" 2>"$home/xvfb.log" &
xvfb=$!
trap 'status=$?; kill $xvfb 2>/dev/null || true; wait $xvfb 2>/dev/null || true; cleanup_home $status' EXIT
# Xvfb writes its display number once it accepts clients; a loaded machine may take a while.
for _ in $(seq 1 1200); do
  [ -n "$(head -n1 "$fifo" 2>/dev/null)" ] && break
  kill -0 $xvfb 2>/dev/null || break
  sleep 0.05
done
display=$(head -n1 "$fifo")
[ -n "$display" ] || { echo "Xvfb did not start" >&2; cat "$home/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display"
"$@"
