#!/usr/bin/env bash
# The installer's settings for a machine under Wine's msiexec: the
# DBNAMES_STORE property sets the machine's DBNAMES_STORE variable, which
# dbnames then uses; an upgrade keeps it, and the install folder an
# INSTALLDIR= chose; the uninstall removes both; the property's value,
# which may hold a password, never reaches the installer's log; and a
# variable the user set by hand is the user's, untouched by an install
# without the property.
#
# Usage: msi_store_test.sh ROOT WORK NEW_MSI SHIPPED_DBNAMES OLD_MSI -- OLD_MSI_COMMAND...
root=$1 work=$2 new_msi=$3 new_dbnames=$4 old_msi=$5
shift 5
[[ ${1:-} == -- ]] && shift
source "$(dirname "${BASH_SOURCE[0]}")/msi_lib.sh"

machine_store() { machine_var DBNAMES_STORE | sed 's/^[A-Z_]* //'; }
is_machine_store() { test "$(machine_store)" = "$1"; }
# The log as text (Wine writes it in the ANSI code page; Windows in UTF-16).
log_text() { tr -d '\0\r' <"$1"; }
log_lacks() { local log=$1; shift; local s; for s in "$@"; do ! grep -qF -- "$s" <(log_text "$log") || return 1; done; }

"$@" >"$work/old-build.txt" 2>&1 || { cat "$work/old-build.txt"; fail "the older installer did not build"; exit 1; }

chosen='C:\Tools\Names'
chosen_unix=$WINEPREFIX/drive_c/Tools/Names
echo "== a shared file store, set for the machine by the older build, in a folder of the user's choice"
mkdir -p "$work/share"
shared="$(winpath "$work/share")\\names.txt"
check "msiexec /i INSTALLDIR=$chosen DBNAMES_STORE=$shared succeeds" \
  msi_install "$old_msi" "INSTALLDIR=$chosen" "DBNAMES_STORE=$shared"
check "the files are in $chosen" test -f "$chosen_unix/dbnames.exe"
check "the machine's DBNAMES_STORE is that path" is_machine_store "$shared"
check "dbnames, run afterwards, adds a name" dbnames add SHARED1 --info "from the machine's setting"
check "the name is in the shared file" grep -q '^SHARED1' "$work/share/names.txt"

echo "== upgrading without the property"
check "msiexec /i of this build succeeds" msi_install "$new_msi"
check "the machine's DBNAMES_STORE is kept" is_machine_store "$shared"
check "this build's dbnames.exe is in the same folder" cmp -s "$chosen_unix/dbnames.exe" "$new_dbnames"
check "nothing went to the default folder" test ! -e "$folder_unix"
check "that folder is on PATH once" test "$(machine_path | tr ';' '\n' | grep -cxF "$chosen\\")" = 1
dbnames list
check "dbnames still lists the shared name" grep -qx SHARED1 "$out.unix"

echo "== uninstalling"
check "msiexec /x succeeds" msi_uninstall "$new_msi"
check "the machine's DBNAMES_STORE is gone" not machine_var DBNAMES_STORE
check "the shared store is left" grep -q '^SHARED1' "$work/share/names.txt"
check "the chosen folder is gone" test ! -e "$chosen_unix"
check "C:\Tools, which the older install made, is gone" test ! -e "$(dirname "$chosen_unix")"
check "its PATH entry is gone" not grep -qiF "$chosen" <(machine_path)

echo "== a connection string with a password, logged in full"
secret="Pw-$RANDOM$RANDOM-not-for-logs"
value="odbc:Driver={PostgreSQL Unicode};Server=db7.example;Database=names;UID=app;PWD=$secret"
log=$work/install.log
check "msiexec /i /l*v with the connection string succeeds" \
  msi_install "$new_msi" "DBNAMES_STORE=$value" /l*v "$(winpath "$log")"
check "the machine's DBNAMES_STORE is the string as given" is_machine_store "$value"
check "the install's log exists and has its steps" grep -q WriteEnvironmentStrings <(log_text "$log")
check "the install's log holds neither the string nor the password" log_lacks "$log" "$value" "$secret" "Server=db7.example"
check "msiexec /i of the same package again succeeds" msi_install "$new_msi"
check "it keeps the machine's DBNAMES_STORE" is_machine_store "$value"
check "msiexec /x /l*v succeeds" msi_uninstall "$new_msi" /l*v "$(winpath "$work/uninstall.log")"
check "the machine's DBNAMES_STORE is gone" not machine_var DBNAMES_STORE
check "the uninstall's log holds no password" log_lacks "$work/uninstall.log" "$secret"

echo "== a DBNAMES_STORE the user set by hand"
own='C:\Users\Public\names.txt'
set_machine_var DBNAMES_STORE "$own" REG_SZ
check "an install without the property succeeds" msi_install "$new_msi"
check "it leaves the user's setting" is_machine_store "$own"
check "the uninstall succeeds" msi_uninstall "$new_msi"
check "the uninstall leaves the user's setting" is_machine_store "$own"

finish
