#!/usr/bin/env bash
# Runs one Windows program under Wine with the build tree's prefix. Used as
# CMake's cross-compiling emulator, so ctest runs every test through it.
set -e
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [[ -z ${QARNITH_BUILD_DIR:-} ]]; then
  # ctest runs a test from its binary directory, somewhere under the tree
  # that holds CMakeCache.txt.
  d=$(pwd)
  while [[ $d != / && ! -f $d/CMakeCache.txt ]]; do d=$(dirname "$d"); done
  [[ -f $d/CMakeCache.txt ]] && QARNITH_BUILD_DIR=$d
fi
if [[ -z ${QARNITH_BUILD_DIR:-} && -z ${WINEPREFIX:-} ]]; then
  echo "wine-run: no build tree above $(pwd) (set QARNITH_BUILD_DIR)" >&2
  exit 1
fi
source "$here/wine-env.sh"
# A prefix whose server is not running is started here, streams detached,
# by the first of the programs that ctest starts at once; the others wait.
mkdir -p "$(dirname "$WINEPREFIX")"
# The lock's descriptor is closed for Wine: its server would hold it for ever.
( flock 9 && wine_prefix_up 9>&- ) 9>"${WINEPREFIX%/}.lock"
exec wine "$@"
