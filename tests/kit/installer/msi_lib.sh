# Sourced by the installer tests: a Wine prefix of the test's own (one
# machine), checks that count failures, Wine commands that cannot hang, and
# the machine's environment as the installer leaves it.
#
# Before sourcing: root (the source tree) and work (the test's folder,
# emptied here); QARNITH_APP_FOLDER_LIST in the environment, the build
# tree's list of the application folder's files (what is installed).
set -uo pipefail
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
finish() { echo "$failures failed"; (( failures == 0 )); }

# Every Wine command bounded, its streams in files, never a pipe that a
# Wine service process could hold open. Its output, without carriage
# returns, is in $out.unix.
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
[[ -s ${QARNITH_APP_FOLDER_LIST:-} ]] || { echo "FAIL: no list of the application folder's files (QARNITH_APP_FOLDER_LIST)"; exit 1; }
mapfile -t files <"$QARNITH_APP_FOLDER_LIST"
env_key='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

# A machine variable's value and type ("REG_EXPAND_SZ value"); fails when
# there is none.
machine_var() {
  wine_do reg query "$env_key" /v "$1" || return 1
  sed -n "s/^ *$1 *\(REG_[A-Z_]*\) *\(.*\)\$/\1 \2/Ip" "$out.unix" | head -n 1 | grep .
}
machine_path() { machine_var Path | sed 's/^[A-Z_]* //'; }
machine_path_type() { machine_var Path | sed 's/ .*//'; }
# The installer writes its folder as Windows Installer names folders, with
# a closing backslash: count that spelling only.
path_entries() { machine_path | tr ';' '\n' | grep -cxF "$folder\\"; }
# PATH compared as a list: where the standard action takes off the last
# entry it leaves the ';' before it, and Windows reads "a;" as "a".
without_closing_separator() { local v=$1; printf '%s' "${v%;}"; }
same_path() { [[ $(without_closing_separator "$1") == "$(without_closing_separator "$2")" ]]; }
# set_machine_var NAME VALUE [REG_SZ|REG_EXPAND_SZ]: through a .reg file,
# since a value may be longer than a command line may be.
set_machine_var() {
  "$root/tools/python" - "$1" "$2" "${3:-REG_EXPAND_SZ}" "$work/value.reg" <<'PY' || return 1
import sys
name, value, kind, path = sys.argv[1:]
data = ",".join("%02x" % b for b in (value + "\0").encode("utf-16-le"))
key = r"HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
with open(path, "w", encoding="utf-16") as f:
    f.write('Windows Registry Editor Version 5.00\r\n\r\n[%s]\r\n"%s"=%s:%s\r\n\r\n'
            % (key, name, "hex(2)" if kind == "REG_EXPAND_SZ" else "hex(1)", data))
PY
  wine_do reg import "$(winpath "$work/value.reg")"
}
delete_machine_var() { wine_do reg delete "$env_key" /v "$1" /f; }

# The product's uninstall entry, and its DisplayVersion.
product_version() {
  wine_do reg query "$uninstall_key\\{$1}" /v DisplayVersion || return 1
  sed -n 's/^ *DisplayVersion *REG_SZ *//p' "$out.unix"
}
registered() { product_version "$1" >/dev/null; }
all_installed() { local f; for f in "${files[@]}"; do [[ -f $folder_unix/$f ]] || return 1; done; }
none_installed() { local f; for f in "${files[@]}"; do [[ ! -e $folder_unix/$f ]] || return 1; done; }
# dbnames as a user types it, in a folder that is not the install folder.
dbnames() { (cd "$work/elsewhere" && wine_do cmd /c dbnames "$@"); }
msi_install() { local msi=$1; shift; wine_do msiexec /i "$(winpath "$msi")" /qn "$@"; }
msi_uninstall() { local msi=$1; shift; wine_do msiexec /x "$(winpath "$msi")" /qn "$@"; }
