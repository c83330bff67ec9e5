#!/usr/bin/env bash
# Sets up the machine, builds Brisa and runs every test; then builds again with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the tests that do not need the web engine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/setup.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

if [ "${BRISA_SKIP_SANITIZERS:-0}" != "1" ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRISA_SANITIZE=ON -DBRISA_BUILD_BENCH=OFF
  ninja -C build-asan -j "$jobs"
  # Qt's own libraries are not instrumented; leaks inside them are not ours to report.
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900 -LE webengine
fi
