#!/usr/bin/env bash
# The signed release: tools/package.sh with a signing certificate made for
# this run signs the kit's binaries, the installer's and the installer
# itself; each verifies on the host (osslsigncode) and under Wine, and the
# installed component binds under a machine trust policy naming its
# signer. Without the certificate, the same tree gives unsigned files and
# the same symbols.
#
# Usage: msi_signed_test.sh ROOT WORK BUILD SIGNED_DIR SIGNATURE_TOOL
root=$1 work=$2 build=$3 signed=$4 tool=$5
source "$(dirname "${BASH_SOURCE[0]}")/msi_lib.sh"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=qarnith-$version-win32
verifies() { osslsigncode verify -CAfile "$signed/root.pem" "$1" >"$work/verify.txt" 2>&1; }

echo "== packaging with and without the signing certificate"
check "package.sh --sign-cert --sign-key --sign-chain succeeds" "$root/tools/package.sh" \
  --sign-cert "$signed/publisher.pem" --sign-key "$signed/publisher.key" --sign-chain "$signed/root.pem" \
  "$build" "$work/signed" >/dev/null
check "package.sh without them succeeds" "$root/tools/package.sh" "$build" "$work/plain" >/dev/null
check "package.sh refuses a certificate without its key" \
  not "$root/tools/package.sh" --sign-cert "$signed/publisher.pem" "$build" "$work/refused" 2>/dev/null
check "the symbols are the same either way" cmp -s "$work/signed/$name-symbols.zip" "$work/plain/$name-symbols.zip"
for kind in signed plain; do
  mkdir -p "$work/$kind/kit" "$work/$kind/msi"
  (cd "$work/$kind/kit" && cmake -E tar xf "../$name.zip")
  msiextract -C "$work/$kind/msi" "$work/$kind/qarnith-$version.msi" >/dev/null
done
installed="Program Files/Tessaly/Database Names"
kit_binaries=(bin/qarnith.dll redist/morvane.dll redist/dbnsample.dll)
msi_binaries=(dbnames.exe qarnith.dll morvane.dll dbnsample.dll)

echo "== on the host"
for f in "${kit_binaries[@]}"; do
  check "the kit's $f verifies" verifies "$work/signed/kit/$name/$f"
  check "the unsigned kit's $f has no signature" not verifies "$work/plain/kit/$name/$f"
done
for f in "${msi_binaries[@]}"; do
  check "the installer's $f verifies" verifies "$work/signed/msi/$installed/$f"
done
check "the installer verifies" verifies "$work/signed/qarnith-$version.msi"
check "the unsigned installer has no signature" not verifies "$work/plain/qarnith-$version.msi"

echo "== under Wine"
check "the test root is trusted in the prefix" wine_do "$tool" add-root "$(winpath "$signed/root.der")"
wine_files=()
for f in "${kit_binaries[@]}"; do wine_files+=("$(winpath "$work/signed/kit/$name/$f")"); done
for f in "${msi_binaries[@]}"; do wine_files+=("$(winpath "$work/signed/msi/$installed/$f")"); done
wine_files+=("$(winpath "$work/signed/qarnith-$version.msi")")
check "each signed binary and the installer verify under Wine" wine_do "$tool" expect verified "${wine_files[@]}"
cat "$out.unix"
check "unsigned ones do not" wine_do "$tool" expect unsigned "$(winpath "$work/plain/kit/$name/bin/qarnith.dll")" \
  "$(winpath "$work/plain/qarnith-$version.msi")"
thumbprint=$(cat "$signed/publisher.sha256")
check "the signed installer installs with TRUSTED_PUBLISHERS=<its signer>" \
  msi_install "$work/signed/qarnith-$version.msi" "TRUSTED_PUBLISHERS=$thumbprint"
check "dbnames binds the signed component under the policy" dbnames add SIGNED
dbnames doctor
check "the doctor shows the component's signer" \
  grep -qF "dbnsample.dll: chosen (platform=w3;type=DIF;version=1.20), signer CN=Trust Test Publisher, O=Qarnith Tests (SHA-256 $thumbprint)" "$out.unix"
check "msiexec /x succeeds" msi_uninstall "$work/signed/qarnith-$version.msi"
finish
