#!/usr/bin/env bash
# The installer's trust policy under Wine's msiexec: TRUSTED_PUBLISHERS
# sets the machine's policy value, which the locator then applies (the
# unsigned components of a build without a signing certificate are
# refused); an upgrade keeps it; the uninstall removes it; an install
# without the property sets none.
#
# Usage: msi_trust_test.sh ROOT WORK MSI OLD_MSI -- OLD_MSI_COMMAND...
root=$1 work=$2 msi=$3 old_msi=$4
shift 4
[[ ${1:-} == -- ]] && shift
source "$(dirname "${BASH_SOURCE[0]}")/msi_lib.sh"
"$@" >"$work/old-build.txt" 2>&1 || { cat "$work/old-build.txt"; fail "the older installer did not build"; exit 1; }

policy_key='HKLM\Software\Tessaly\Database Names'
policy() {
  wine_do reg query "$policy_key" /v TrustedPublishers || return 1
  sed -n 's/^ *TrustedPublishers *REG_SZ *//p' "$out.unix" | grep .
}
is_policy() { test "$(policy)" = "$1"; }
publisher='CN=Example Publisher, O=Example Software; 0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF'

echo "== installing an older build with TRUSTED_PUBLISHERS"
check "msiexec /i TRUSTED_PUBLISHERS=... succeeds" msi_install "$old_msi" "TRUSTED_PUBLISHERS=$publisher"
check "the machine's policy names those publishers" is_policy "$publisher"

echo "== upgrading to this build without the property"
check "msiexec /i succeeds" msi_install "$msi"
check "the machine's policy names those publishers" is_policy "$publisher"
check "dbnames does not bind the unsigned component" not dbnames add REFUSED
check "it says the component was passed over as not signed" grep -q "not signed (trust policy)" "$out.unix"
dbnames doctor
check "the doctor shows the machine's policy" grep -qF "trust policy machine (HKLM\\Software\\Tessaly\\Database Names\\TrustedPublishers): \"$publisher\"" "$out.unix"

echo "== uninstalling"
check "msiexec /x succeeds" msi_uninstall "$msi"
check "the machine's policy is gone" not policy

echo "== installing without the property"
check "msiexec /i succeeds" msi_install "$msi"
check "no machine policy is set" not policy
check "dbnames binds the unsigned component" dbnames add ALLOWED
check "msiexec /x succeeds" msi_uninstall "$msi"
finish
