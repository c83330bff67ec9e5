# Sourced by the test runners: test-home.sh HOME_FOLDER makes a fresh private home, sets $home and
# points HOME and the XDG folders at it, also when run by hand: nothing touches the real home.
# Under ctest (HOME is already the folder) every run gets a folder of its own inside it, so that
# runs of one build side by side never share state files; it is removed when the test passes.
home=$1
own_home=0
if [ "${HOME:-}" = "$home" ]; then
  mkdir -p "$home"
  home=$(mktemp -d "$home/run-XXXXXX")
  own_home=1
else
  rm -rf "$home"
fi
mkdir -p "$home"/{data,cache,config,tmp,run}; chmod 700 "$home"/run
home=$(cd "$home" && pwd)
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config" \
  TMPDIR="$home/tmp" XDG_RUNTIME_DIR="$home/run"

cleanup_home() {
  if [ "$own_home" = 1 ] && [ "$1" -eq 0 ]; then rm -rf "$home"; fi
  exit "$1"
}
trap 'cleanup_home $?' EXIT
