# Sourced by the test runners: test-home.sh HOME_FOLDER makes a fresh private home and sets $home.
# Under ctest (HOME is the folder) every run gets a folder of its own inside it, so that runs of one
# build side by side never share state files; cleanup_home STATUS removes it when the test passed.
home=$1
own_home=0
if [ "${HOME:-}" = "$home" ]; then
  mkdir -p "$home"
  home=$(mktemp -d "$home/run-XXXXXX")
  own_home=1
  export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config"
  export TMPDIR="$home/tmp" XDG_RUNTIME_DIR="$home/run"
else
  rm -rf "$home"
fi
mkdir -p "$home"/{data,cache,config,tmp,run}; chmod 700 "$home"/run

cleanup_home() {
  if [ "$own_home" = 1 ] && [ "$1" -eq 0 ]; then rm -rf "$home"; fi
  exit "$1"
}
trap 'cleanup_home $?' EXIT
