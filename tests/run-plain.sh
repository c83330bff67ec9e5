#!/usr/bin/env bash
# run-plain.sh HOME_FOLDER COMMAND...: runs a test in a fresh private home.
set -eu
home=$1; shift
rm -rf "$home"; mkdir -p "$home"/{data,cache,config,tmp,run}; chmod 700 "$home"/run
exec "$@"
