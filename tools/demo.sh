#!/usr/bin/env bash
# The main job: installs what is missing, builds, lays out an application
# folder (dbnames.exe, qarnith.dll, morvane.dll, dbnsample.dll) and runs a
# short session under Wine, then shows the event log and what a user sees
# when morvane.dll is missing. Usage: tools/demo.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
[[ $build = /* ]] || build=$(pwd)/$build

"$root/tools/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$build" -j "$(nproc)" --target dbnames_app >/dev/null

export QARNITH_BUILD_DIR=$build
source "$root/tools/wine-env.sh"
wine_prefix_up || { echo "demo: the Wine prefix could not be started" >&2; exit 1; }
trap wine_prefix_down EXIT

app=$build/app
# The folder's files, as the build lays the folder out.
mapfile -t app_files <"$build/app-folder.txt"
# A copy of the application folder without one of its files.
lay_out_without() {
  local into=$1 left_out=$2 f
  mkdir -p "$into"
  for f in "${app_files[@]}"; do [[ $f == "$left_out" ]] || cp "$app/$f" "$into/"; done
}
demo=$build/demo
rm -rf "$demo"
mkdir -p "$demo"
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
# A store and an event log of the demo's own, so each run starts afresh.
export DBNAMES_STORE=$(winpath "$demo/dbnames.txt")
export MORVANE_LOG=$(winpath "$demo/events.log")
unset MORVANE_PATH TSLY_DISP_LOAD_ERRS

# One command as a user types it; every run is bounded, so nothing hangs.
run() {
  local dir=$1; shift
  local shown=dbnames a
  for a in "$@"; do [[ $a == *' '* ]] && shown+=" \"$a\"" || shown+=" $a"; done
  printf '\n$ %s\n' "$shown"
  local rc=0
  # Into a file, never a pipe: a Wine service process started by the
  # program would hold a pipe open after it ended.
  (cd "$dir" && timeout 120 wine dbnames.exe "$@" </dev/null >"$demo/output.txt" 2>&1) || rc=$?
  tr -d '\r' <"$demo/output.txt"
  printf '[exit code %s]\n' "$rc"
}

echo "== The application folder: $app"
ls -l "$app" | tail -n +2

echo
echo "== A session"
run "$app" add SALES --host db1.example --info "Sales figures, per region"
run "$app" add Inventory --info "Stock levels"
run "$app" add HQ --remote --host hq.example
run "$app" list
run "$app" list --remote
run "$app" count
run "$app" rename SALES Revenue
run "$app" set-info Revenue "Revenue, per region"
run "$app" info Revenue
run "$app" host HQ
run "$app" drop Inventory
run "$app" drop Inventory
run "$app" list
run "$app" version

echo
echo "== The event log ($MORVANE_LOG)"
tr -d '\r' <"$demo/events.log"

echo
echo "== Without morvane.dll"
broken=$demo/without-services
lay_out_without "$broken" morvane.dll
ls "$broken"
run "$broken" list

echo
echo "== Without a database-names component (morvane.dll present)"
orphan=$demo/without-component
lay_out_without "$orphan" dbnsample.dll
ls "$orphan"
lines=$(wc -l <"$demo/events.log")
run "$orphan" list
echo
echo "The event log's new lines:"
tail -n +$((lines + 1)) "$demo/events.log" | tr -d '\r'
