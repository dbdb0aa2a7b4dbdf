#!/usr/bin/env bash
# Line and branch coverage of the library's own sources (library/, the
# headers it includes) from the whole test suite run under Wine.
# Usage: tools/coverage.sh [build-dir] [--publish]      (default: build-cov)
# Writes <build-dir>/coverage/summary.txt (per file, lines and branches),
# <build-dir>/coverage/index.html (per file, with annotated sources),
# <build-dir>/coverage/ctest.log (the test run) and coverage.md (the page);
# --publish copies the page to docs/coverage.md.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
publish=0
args=()
for a in "$@"; do
  if [[ $a == --publish ]]; then publish=1; else args+=("$a"); fi
done
build=${args[0]:-$root/build-cov}
[[ $build == /* ]] || build=$PWD/$build
out=$build/coverage

"$root/tools/setup.sh"
# A tree of its own: the instrumented build never touches the normal one.
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Debug -DQARNITH_COVERAGE=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

# Counts from an earlier run would be added to this one's.
find "$build" -name '*.gcda' -delete
rm -rf "$out"
mkdir -p "$out"

export QARNITH_BUILD_DIR=$build
source "$root/tools/wine-env.sh"
wine_prefix_up
trap wine_prefix_down EXIT
jobs=$(nproc)
(( jobs > 8 )) && jobs=8
# The programs write their counts when they end: each .gcda lands beside
# its object file, whose absolute Unix path Wine reaches through Z:.
test_status=0
ctest --test-dir "$build" --timeout 300 -j "$jobs" >"$out/ctest.log" 2>&1 || test_status=$?
tail -n 3 "$out/ctest.log"

count=$(find "$build/library" -name '*.gcda' | wc -l)
if (( count == 0 )); then
  echo "coverage: no .gcda files under $build/library: the test programs wrote no counts" >&2
  exit 1
fi

cd "$root"
gcovr_args=(
  --root "$root"
  --object-directory "$build/library"
  --gcov-executable i686-w64-mingw32-gcov
  --filter "$root/(library|lists|kit/include)/"
  --exclude-unreachable-branches --exclude-throw-branches
)
{
  echo "Lines"
  gcovr "${gcovr_args[@]}"
  echo
  echo "Branches"
  gcovr "${gcovr_args[@]}" --branches
} >"$out/summary.txt"
gcovr "${gcovr_args[@]}" --html-details "$out/index.html" --html-title "qarnith.dll coverage"
gcovr "${gcovr_args[@]}" --json-summary "$out/summary.json" --json "$out/details.json"
"$root/tools/python" "$root/tools/coverage_page.py" "$out/coverage.md" --summary "$out/summary.json" \
  --details "$out/details.json" --tests "$out/ctest.log" --wine "$(wine --version)"
cat "$out/summary.txt"
echo "coverage: $out/summary.txt, $out/index.html, $out/coverage.md"
if (( publish )); then
  cp "$out/coverage.md" "$root/docs/coverage.md"
  echo "published: docs/coverage.md"
fi
if (( test_status != 0 )); then
  echo "coverage: some tests failed (see $out/ctest.log)" >&2
fi
