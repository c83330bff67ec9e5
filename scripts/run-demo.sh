#!/usr/bin/env bash
# Sets up the machine, builds Brisa and starts it against the local demo deployment on 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISA_BUILD_TESTS=OFF -DBRISA_BUILD_BENCH=OFF
ninja -C build-demo brisa

# The web engine's sandbox cannot run as root.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
# The demo starts the identity server and the stand-ins for the main web server, bridge and
# annotation service on 127.0.0.1, writes the deployment file, the key pair and the annotation
# credentials into build-demo/demo and starts Brisa; closing Brisa stops them.
demo=(node tests/peers/demo/demo.js ./build-demo/bin/brisa ./build-demo/demo "$@")
# Without a display (a server, a container), Brisa gets a virtual one.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "${demo[@]}"
fi
exec "${demo[@]}"
