#!/usr/bin/env bash
# The calling-path benchmark: builds it if needed, runs it several times
# under Wine, then writes the benchmark page and its chart.
#
#   tools/bench.sh [build-dir] [--publish] [--runs N] [--quick-start LOG] [bench options]
#
# Writes <build-dir>/bench/out/run-K/ (bench.txt, the table as printed;
# bench.csv, the same figures; load.txt, the load average before and after)
# for each of the N runs (default 5), bench.md (the page: each figure's
# range over the runs, the machine, its load, the Wine version, and the
# components' figures from bench/components.sh when it is there, and the
# sizes of the shipped binaries) and
# bench-chart.svg (the last run). --publish copies the page and the chart
# into docs/. --quick-start LOG puts the durations of the README's two
# commands on a fresh machine on the page (LOG: that run's output, lines
# "<command> passed in <N> s"; runs again with nothing to install or build:
# "<command> passed again in <N> s, load <L>, <what ran>"). Options after
# these go to the program: --rounds N, --calls N,
# --bind-rounds N, --thread-rounds N, --window-ms N, --max-threads N, --quick.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build
if [[ $# -gt 0 && $1 != --* ]]; then
  build=$(cd "$1" 2>/dev/null && pwd || echo "$1")
  shift
fi
publish=0
runs=5
quick_start=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --publish) publish=1; shift ;;
    --runs) runs=$2; shift 2 ;;
    --quick-start) quick_start=(--quick-start "$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"); shift 2 ;;
    *) break ;;
  esac
done

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# The whole tree: the page also gives the sizes of the shipped binaries.
cmake --build "$build" -j "$(nproc)" >/dev/null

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

rm -rf "$out"/run-*
loadavg() { cut -d' ' -f1 /proc/loadavg; }
for ((k = 1; k <= runs; k++)); do
  dir=$out/run-$k
  mkdir -p "$dir"
  before=$(loadavg)
  # The program writes its CSV file in its working folder; the table is
  # what it prints.
  (cd "$run" && wine bench.exe --csv bench.csv "$@") </dev/null | tr -d '\r' >"$dir/bench.txt"
  echo "$before $(loadavg)" >"$dir/load.txt"
  mv "$run/bench.csv" "$dir/bench.csv"
  echo "bench: run $k of $runs done"
done
cat "$out/run-$runs/bench.txt"

# The reference components' figures, as markdown table rows.
components=$out/components.md
rm -f "$components"
if [[ -x $root/bench/components.sh ]]; then
  "$root/bench/components.sh" "$build" --header >"$components"
fi
"$root/tools/python" "$root/bench/chart.py" "$out/run-$runs/bench.csv" "$out/bench-chart.svg"
dirs=()
for ((k = 1; k <= runs; k++)); do dirs+=("$out/run-$k"); done
"$root/tools/python" "$root/tools/bench_page.py" "$out/bench.md" --runs "${dirs[@]}" --components "$components" \
  --shipped "$build/ship" --tree "$root" --build "$build" "${quick_start[@]}"
echo "page and chart: $out/bench.md, $out/bench-chart.svg"

if (( publish )); then
  cp "$out/bench.md" "$root/docs/bench.md"
  cp "$out/bench-chart.svg" "$root/docs/bench-chart.svg"
  echo "published: docs/bench.md, docs/bench-chart.svg"
fi
