#!/usr/bin/env bash
# run-plain.sh HOME_FOLDER COMMAND...: runs a test in a fresh private home.
set -eu
. "$(dirname "$0")/test-home.sh" "$1"; shift
"$@"
