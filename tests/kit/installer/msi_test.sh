#!/usr/bin/env bash
# The installer under Wine's msiexec, in a Wine prefix of its own: an older
# build installed, dbnames used from another folder, the upgrade to this
# build keeping the user's names, the uninstall taking away every installed
# file and the PATH entry and leaving the user's data. Each step is checked
# on the prefix's files and registry.
#
# Usage: msi_test.sh ROOT WORK NEW_MSI NEW_VERSION NEW_CODE SHIPPED_DBNAMES
#                    OLD_MSI OLD_VERSION OLD_CODE -- OLD_MSI_COMMAND...
root=$1 work=$2 new_msi=$3 new_version=$4 new_code=$5 shipped_dbnames=$6
old_msi=$7 old_version=$8 old_code=$9
shift 9
[[ ${1:-} == -- ]] && shift
source "$(dirname "${BASH_SOURCE[0]}")/msi_lib.sh"

store_unix() { ls "$WINEPREFIX"/drive_c/users/*/AppData/Local/Tessaly/dbnames.txt 2>/dev/null | head -n 1; }

echo "== building the older installer, version $old_version"
"$@" >"$work/old-build.txt" 2>&1 || { cat "$work/old-build.txt"; fail "the older installer did not build"; exit 1; }

path_before=$(machine_path)
type_before=$(machine_path_type)
echo "== installing version $old_version"
check "msiexec /i of the older build succeeds" msi_install "$old_msi"
check "its four files are in $folder" all_installed
check "its folder is on the machine's PATH once" test "$(path_entries)" = 1
check "PATH keeps its type ($type_before)" test "$(machine_path_type)" = "$type_before"
check "it is registered as version $old_version" test "$(product_version "$old_code")" = "$old_version"
check "no machine store setting without DBNAMES_STORE=" not machine_var DBNAMES_STORE
check "dbnames adds a name from another folder" dbnames add KEPT --info "kept over the upgrade"
check "dbnames adds a second" dbnames add Remote1 --remote --host far.example
store=$(store_unix)
check "the store is under the user's profile" test -n "$store"
[[ -n $store ]] && cp "$store" "$work/store-before.txt"

echo "== upgrading to version $new_version"
check "msiexec /i of this build succeeds" msi_install "$new_msi"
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
check "msiexec /x succeeds" msi_uninstall "$new_msi"
for f in "${files[@]}"; do
  check "$f is gone" test ! -e "$folder_unix/$f"
done
check "the install folder is gone" test ! -e "$folder_unix"
check "the maker's folder, empty, is gone" test ! -e "$(dirname "$folder_unix")"
check "the folder is off the machine's PATH" test "$(path_entries)" = 0
check "PATH is as it was before the first install" test "$(machine_path)" = "$path_before"
check "PATH keeps its type" test "$(machine_path_type)" = "$type_before"
check "the product is no longer registered" not registered "$new_code"
check "the user's store is left" cmp -s "$store" "$work/store-before.txt"
check "the user's event log is left" test -s "$(dirname "$store")/events.log"
check "dbnames is no longer found from another folder" not dbnames version

finish
