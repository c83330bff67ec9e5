#!/usr/bin/env bash
# run-plain.sh HOME_FOLDER COMMAND...: runs a test in a fresh private home.
set -eu
home=$1; shift
rm -rf "$home"; mkdir -p "$home"/{data,cache,config,tmp,run}; chmod 700 "$home"/run
home=$(cd "$home" && pwd)
# The same private home as ctest gives, also when run by hand: nothing touches the real one.
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config" \
  TMPDIR="$home/tmp" XDG_RUNTIME_DIR="$home/run"
exec "$@"
