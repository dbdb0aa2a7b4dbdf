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
source "$here/wine-env.sh"
# A prefix that nobody has started yet is started here, streams detached.
[[ -f $WINEPREFIX/.qarnith-ready ]] || wine_prefix_up
exec wine "$@"
