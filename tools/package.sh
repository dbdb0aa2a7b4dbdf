#!/usr/bin/env bash
# Makes the release zip of a built tree: installs it into a staging folder
# and zips that folder as qarnith-<version>-win32.zip.
# Usage: tools/package.sh [build-dir] [output-dir]   (output: the build dir)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
mkdir -p "${2:-$build}"
out=$(cd "${2:-$build}" && pwd)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || { echo "package: $build is not a configured build tree" >&2; exit 1; }
name=qarnith-$version-win32

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/$name" >/dev/null

# Entries in one order and with one time stamp (the build time of the
# version resource), so the same tree always gives the same zip.
epoch=${SOURCE_DATE_EPOCH:-1038004549}
mtime=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S UTC')
(cd "$stage" && find "$name" -type f | LC_ALL=C sort >"$stage/entries" &&
  rm -f "$out/$name.zip" &&
  cmake -E tar cf "$out/$name.zip" --format=zip --mtime="$mtime" --files-from="$stage/entries")
echo "$out/$name.zip"
