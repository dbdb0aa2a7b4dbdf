#!/usr/bin/env bash
# The test command: installs what is missing, configures, builds and runs
# the whole test suite under Wine. Usage: tools/test.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
[[ $build == /* ]] || build=$PWD/$build  # Wine and ctest run elsewhere

"$root/tools/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$build" -j "$(nproc)"

export QARNITH_BUILD_DIR=$build
source "$root/tools/wine-env.sh"
wine_prefix_up
trap wine_prefix_down EXIT
jobs=$(nproc)
(( jobs > 8 )) && jobs=8
# The fuzz targets' checks are tests too (fuzz.*), so a run ends with
# ctest's summary and exit code.
ctest --test-dir "$build" --output-on-failure --timeout 300 -j "$jobs"
