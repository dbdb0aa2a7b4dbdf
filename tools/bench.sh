#!/usr/bin/env bash
# The calling-path benchmark: builds it if needed, runs it once under Wine
# and draws its chart.
#
#   tools/bench.sh [build-dir] [--publish] [bench options]
#
# Writes <build-dir>/bench/out/bench.txt (the table), bench.csv (the same
# figures) and bench-chart.svg. --publish also copies the chart to
# docs/bench-chart.svg and puts the table into docs/bench.md. Options after
# these go to the program: --rounds N, --calls N, --bind-rounds N,
# --thread-rounds N, --window-ms N, --max-threads N, --quick.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build
if [[ $# -gt 0 && $1 != --* ]]; then
  build=$(cd "$1" 2>/dev/null && pwd || echo "$1")
  shift
fi
publish=0
if [[ ${1:-} == --publish ]]; then
  publish=1
  shift
fi

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target qarnith_bench -j "$(nproc)" >/dev/null

run=$build/bench/run
out=$build/bench/out
mkdir -p "$out"

export QARNITH_BUILD_DIR=$build
source "$root/tools/wine-env.sh"
wine_prefix_up || { echo "bench: the Wine prefix $WINEPREFIX did not start" >&2; exit 1; }
trap wine_prefix_down EXIT
# The reference services component's event log stays in the output folder.
export MORVANE_LOG
MORVANE_LOG=$(winepath -w "$out/events.log" 2>/dev/null)

# The program writes its CSV file in its working folder; the table is what
# it prints.
(cd "$run" && wine bench.exe --csv bench.csv "$@") </dev/null | tr -d '\r' | tee "$out/bench.txt"
mv "$run/bench.csv" "$out/bench.csv"
/usr/bin/python3 "$root/bench/chart.py" "$out/bench.csv" "$out/bench-chart.svg"
echo "table, CSV and chart: $out/bench.txt, bench.csv, bench-chart.svg"

if (( publish )); then
  cp "$out/bench-chart.svg" "$root/docs/bench-chart.svg"
  /usr/bin/python3 - "$root/docs/bench.md" "$out/bench.txt" <<'PY'
import sys
doc, table = sys.argv[1], open(sys.argv[2]).read().rstrip("\n")
begin, end = "<!-- figures: begin -->", "<!-- figures: end -->"
text = open(doc).read()
head, rest = text.split(begin, 1)
tail = rest.split(end, 1)[1]
open(doc, "w").write(head + begin + "\n```\n" + table + "\n```\n" + end + tail)
PY
  echo "published: docs/bench.md, docs/bench-chart.svg"
fi
