#!/usr/bin/env bash
# Makes the release files of a built tree:
#   qarnith-<version>-win32.zip          the kit (cmake --install of the tree)
#   qarnith-<version>-win32-symbols.zip  the debug files of every shipped
#                                        binary, in the kit's folders
#   qarnith-<version>.msi                the runtime installer
# Usage: tools/package.sh [build-dir] [output-dir]   (output: the build dir)
# It builds with CMAKE_BUILD_PARALLEL_LEVEL jobs, by default one a processor.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
mkdir -p "${2:-$build}"
out=$(cd "${2:-$build}" && pwd)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || { echo "package: $build is not a configured build tree" >&2; exit 1; }
name=qarnith-$version-win32

cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target qarnith_ship qarnith_msvc_implib qarnith_msi >/dev/null

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/kit/$name" >/dev/null
# The same top folder as the kit's, so both unpack into one tree with each
# .debug file beside its binary, where debuggers look for it.
cmake --install "$build" --component symbols --prefix "$stage/symbols/$name" >/dev/null

# One time stamp for every entry: the build time of the version resource.
epoch=$(sed -n "s/^QARNITH_PACKAGE_EPOCH:INTERNAL=//p" "$build/CMakeCache.txt")
epoch=${epoch:-${SOURCE_DATE_EPOCH:-1038004549}}
zip() { "$root/tools/python" "$root/packaging/zip_tree.py" "$1" "$2" "$epoch"; }
zip "$out/$name.zip" "$stage/kit/$name"
zip "$out/$name-symbols.zip" "$stage/symbols/$name"
cp "$build/packaging/qarnith-$version.msi" "$out/qarnith-$version.msi.part"
mv "$out/qarnith-$version.msi.part" "$out/qarnith-$version.msi"
echo "$out/$name.zip"
echo "$out/$name-symbols.zip"
echo "$out/qarnith-$version.msi"
