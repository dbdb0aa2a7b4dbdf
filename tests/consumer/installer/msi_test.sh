#!/usr/bin/env bash
# The installer under Wine's msiexec, in a Wine prefix of its own: an older
# build installed, dbnames used from another folder, the upgrade to this
# build keeping the user's names, the uninstall taking away every installed
# file and the PATH entry and leaving the user's data. Each step is checked
# on the prefix's files and registry.
#
# Usage: msi_test.sh ROOT WORK NEW_MSI NEW_VERSION NEW_CODE SHIPPED_DBNAMES
#                    OLD_MSI OLD_VERSION OLD_CODE -- OLD_MSI_COMMAND...
set -uo pipefail
root=$1 work=$2 new_msi=$3 new_version=$4 new_code=$5 shipped_dbnames=$6
old_msi=$7 old_version=$8 old_code=$9
shift 9
[[ ${1:-} == -- ]] && shift

rm -rf "$work"
mkdir -p "$work/elsewhere"
export WINEPREFIX=$work/wineprefix QARNITH_BUILD_DIR=$work
# The user's own defaults: no variable of the test run points elsewhere.
unset DBNAMES_STORE MORVANE_LOG MORVANE_PATH TSLY_DISP_LOAD_ERRS LOCALAPPDATA
source "$root/tools/wine-env.sh"
wine_prefix_up || { echo "FAIL: the test's Wine prefix did not start"; exit 1; }
trap wine_prefix_down EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }
check() { local what=$1; shift; if "$@"; then ok "$what"; else fail "$what"; fi; }
not() { ! "$@"; }

# Every Wine command bounded, its streams in files, never a pipe that a
# Wine service process could hold open.
out=$work/out.txt
wine_do() {
  local rc=0
  timeout 120 wine "$@" </dev/null >"$out" 2>&1 || rc=$?
  tr -d '\r' <"$out" >"$out.unix"
  return $rc
}
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

folder_unix="$WINEPREFIX/drive_c/Program Files/Tessaly/Database Names"
folder='C:\Program Files\Tessaly\Database Names'
files=(dbnames.exe qarnith.dll morvane.dll dbnsample.dll)
env_key='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

machine_path() { wine_do reg query "$env_key" /v Path && sed -n 's/^ *Path *REG_[A-Z_]* *//p' "$out.unix"; }
path_entries() { machine_path | tr ';' '\n' | grep -cixF "$folder"; }
# The product's uninstall entry, and its DisplayVersion.
product_version() {
  wine_do reg query "$uninstall_key\\{$1}" /v DisplayVersion || return 1
  sed -n 's/^ *DisplayVersion *REG_SZ *//p' "$out.unix"
}
registered() { product_version "$1" >/dev/null; }
all_installed() { local f; for f in "${files[@]}"; do [[ -f $folder_unix/$f ]] || return 1; done; }
# dbnames as a user types it, in a folder that is not the install folder.
dbnames() { (cd "$work/elsewhere" && wine_do cmd /c dbnames "$@"); }
store_unix() { ls "$WINEPREFIX"/drive_c/users/*/AppData/Local/Tessaly/dbnames.txt 2>/dev/null | head -n 1; }

echo "== building the older installer, version $old_version"
"$@" >"$work/old-build.txt" 2>&1 || { cat "$work/old-build.txt"; fail "the older installer did not build"; exit 1; }

path_before=$(machine_path)
echo "== installing version $old_version"
check "msiexec /i of the older build succeeds" wine_do msiexec /i "$(winpath "$old_msi")" /qn
check "its four files are in $folder" all_installed
check "its folder is on the machine's PATH once" test "$(path_entries)" = 1
check "it is registered as version $old_version" test "$(product_version "$old_code")" = "$old_version"
check "dbnames adds a name from another folder" dbnames add KEPT --info "kept over the upgrade"
check "dbnames adds a second" dbnames add Remote1 --remote --host far.example
store=$(store_unix)
check "the store is under the user's profile" test -n "$store"
[[ -n $store ]] && cp "$store" "$work/store-before.txt"

echo "== upgrading to version $new_version"
check "msiexec /i of this build succeeds" wine_do msiexec /i "$(winpath "$new_msi")" /qn
check "the four files are in place" all_installed
check "dbnames.exe is this build's" cmp -s "$folder_unix/dbnames.exe" "$shipped_dbnames"
check "the older version is no longer registered" not registered "$old_code"
check "this build is registered as version $new_version" test "$(product_version "$new_code")" = "$new_version"
check "the folder is on PATH once" test "$(path_entries)" = 1
check "the store is unchanged" cmp -s "$store" "$work/store-before.txt"
dbnames list
check "dbnames lists the name added before the upgrade" grep -qx KEPT "$out.unix"
check "dbnames version runs this build's component" dbnames version

echo "== uninstalling"
check "msiexec /x succeeds" wine_do msiexec /x "$(winpath "$new_msi")" /qn
for f in "${files[@]}"; do
  check "$f is gone" test ! -e "$folder_unix/$f"
done
check "the install folder is gone" test ! -e "$folder_unix"
check "the maker's folder, empty, is gone" test ! -e "$(dirname "$folder_unix")"
check "the folder is off the machine's PATH" test "$(path_entries)" = 0
check "the rest of PATH is kept" test "$(machine_path)" = "$path_before"
check "the product is no longer registered" not registered "$new_code"
check "the user's store is left" cmp -s "$store" "$work/store-before.txt"
check "the user's event log is left" test -s "$(dirname "$store")/events.log"
check "dbnames is no longer found from another folder" not dbnames version

echo "$failures failed"
(( failures == 0 ))
