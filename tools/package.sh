#!/usr/bin/env bash
# Makes the release files of a built tree:
#   qarnith-<version>-win32.zip          the kit (cmake --install of the tree)
#   qarnith-<version>-win32-symbols.zip  the debug files of every shipped
#                                        binary, in the kit's folders
#   qarnith-<version>.msi                the runtime installer
# Usage: tools/package.sh [signing options] [build-dir] [output-dir]
#                                                 (output: the build dir)
# Signing options (all or none of the first two): every shipped binary and
# the installer are signed with SHA-256 before they go into the release
# files. Without them the files are unsigned and the same bytes every time.
#   --sign-cert FILE   the signing certificate (PEM)
#   --sign-key FILE    its private key (PEM)
#   --sign-chain FILE  the certificates between it and the root (PEM), to
#                      carry in each signature
#   --sign-pass FILE   the file holding the key's password
#   --sign-timestamp URL  a time-stamp server (RFC 3161), so that the
#                      signatures outlive the certificate
# It builds with CMAKE_BUILD_PARALLEL_LEVEL jobs, by default one a processor.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sign_cert= sign_key= sign_chain= sign_pass= sign_timestamp=
while [[ ${1:-} == --sign-* ]]; do
  [[ $# -ge 2 ]] || { echo "package: $1 needs a value" >&2; exit 2; }
  case $1 in
    --sign-cert) sign_cert=$2 ;;
    --sign-key) sign_key=$2 ;;
    --sign-chain) sign_chain=$2 ;;
    --sign-pass) sign_pass=$2 ;;
    --sign-timestamp) sign_timestamp=$2 ;;
    *) echo "package: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
if [[ -n $sign_cert$sign_key$sign_chain$sign_pass$sign_timestamp ]]; then
  [[ -n $sign_cert && -n $sign_key ]] || { echo "package: signing needs --sign-cert and --sign-key" >&2; exit 2; }
  for f in "$sign_cert" "$sign_key" "$sign_chain" "$sign_pass"; do
    [[ -z $f || -r $f ]] || { echo "package: cannot read $f" >&2; exit 2; }
  done
  command -v osslsigncode >/dev/null || { echo "package: osslsigncode not found: tools/setup.sh installs it" >&2; exit 2; }
fi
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
msi=$build/packaging/qarnith-$version.msi
if [[ -n $sign_cert ]]; then
  source "$root/tools/package_sign.sh"
  sign_release
fi
zip() { "$root/tools/python" "$root/packaging/zip_tree.py" "$1" "$2" "$epoch"; }
zip "$out/$name.zip" "$stage/kit/$name"
zip "$out/$name-symbols.zip" "$stage/symbols/$name"
cp "$msi" "$out/qarnith-$version.msi.part"
mv "$out/qarnith-$version.msi.part" "$out/qarnith-$version.msi"
echo "$out/$name.zip"
echo "$out/$name-symbols.zip"
echo "$out/qarnith-$version.msi"
