#!/usr/bin/env bash
# What the installer does to the machine's PATH in the cases that break a
# hand-made PATH editor, each installed and uninstalled with Wine's msiexec
# in one Wine prefix: the user's own entries for the folder in other
# spellings, one spelt as the installer's own, a PATH at the size limit or
# grown past it after the install, no PATH at all, and an install folder
# whose name holds ';'. docs/user-guide.md says what a user gets.
#
# Usage: msi_path_test.sh ROOT WORK MSI PRODUCT_CODE
root=$1 work=$2 msi=$3 code=$4
source "$(dirname "${BASH_SOURCE[0]}")/msi_lib.sh"

base='%SystemRoot%\system32;%SystemRoot%;%SystemRoot%\system32\wbem'
ours="$folder\\"
# Entries equal to $1, spelt exactly.
count_entry() { machine_path | tr ';' '\n' | grep -cxF -- "$1"; }
installed_once() { test "$(path_entries)" = 1; }
is_path() { test "$(machine_path)" = "$1"; }
is_path_but_closing_separator() { same_path "$(machine_path)" "$1"; }
path_length() { local p; p=$(machine_path); echo "${#p}"; }
no_path() { not machine_var Path; }
# A PATH of exactly $1 characters: $base, then many short folders.
long_path() {
  "$root/tools/python" -c 'import sys
n = int(sys.argv[2]); v = sys.argv[1]; i = 0
while len(v) < n:
    v += ";C:\\Tools\\t%05d" % i; i += 1
print(v[:n], end="")' "$base" "$1"
}

# The user's entry for the folder, in a spelling of their own: the install
# adds the installer's entry, the uninstall takes only that one off.
#   case name | the user's entry
user_spellings=(
  "another letter case|c:\\program files\\TESSALY\\database names"
  "no closing backslash|$folder"
  "quoted|\"$folder\\\""
  "quoted, no closing backslash|\"$folder\""
)
for row in "${user_spellings[@]}"; do
  name=${row%%|*} entry=${row#*|}
  before="$base;$entry"
  echo "== the folder on PATH already, $name: $entry"
  set_machine_var Path "$before"
  check "[$name] the install succeeds" msi_install "$msi"
  check "[$name] the installer's entry is on PATH once" installed_once
  check "[$name] the user's entry is still there" test "$(count_entry "$entry")" = 1
  check "[$name] the uninstall succeeds" msi_uninstall "$msi"
  check "[$name] PATH is as it was, the user's entry in it" is_path "$before"
done

echo "== the folder on PATH already, spelt as the installer spells it"
before="$base;$ours"
set_machine_var Path "$before"
check "the install succeeds" msi_install "$msi"
check "the install adds no second entry" is_path "$before"
check "the uninstall succeeds" msi_uninstall "$msi"
# Windows Installer cannot tell whose entry it is: the uninstall takes it
# off (a limit the guide states), leaving the ';' before it.
check "the uninstall takes that entry off" is_path_but_closing_separator "$base"

echo "== no PATH value on the machine"
delete_machine_var Path
check "the install succeeds" msi_install "$msi"
check "PATH is the installer's folder alone" is_path_but_closing_separator "$ours"
check "the uninstall succeeds" msi_uninstall "$msi"
check "the machine is left with no PATH value" no_path

echo "== a PATH of 32,727 characters"
before=$(long_path 32727)
set_machine_var Path "$before"
check "the PATH was set to 32,727 characters" test "$(path_length)" = 32727
msi_install "$msi"
install_rc=$?
echo "ok: msiexec /i answered $install_rc; PATH now $(path_length) characters"
check "the install succeeds and puts the folder on PATH" test "$install_rc:$(path_entries)" = 0:1
check "the uninstall succeeds" msi_uninstall "$msi"
check "no entry for the removed folder is left" test "$(path_entries)" = 0
check "PATH is as it was" is_path "$before"

echo "== a PATH the user grew past 32,767 characters after the install"
set_machine_var Path "$base"
check "the install succeeds" msi_install "$msi"
grown="$(machine_path);$(long_path 33000 | cut -d';' -f4-)"
set_machine_var Path "$grown"
check "the PATH is now over 32,767 characters" test "$(path_length)" -gt 32767
check "the uninstall succeeds" msi_uninstall "$msi"
check "no entry for the removed folder is left" test "$(path_entries)" = 0
check "the user's entries are kept, in order" is_path "${grown#"$ours;"}"

echo "== an install folder of the user's choice (INSTALLDIR=)"
set_machine_var Path "$base"
check "the install into C:\Tools\ab succeeds" msi_install "$msi" 'INSTALLDIR=C:\Tools\ab'
check "its files are there" test -f "$WINEPREFIX/drive_c/Tools/ab/dbnames.exe"
check "that folder goes on PATH" is_path 'C:\Tools\ab\;'"$base"
check "the uninstall succeeds" msi_uninstall "$msi"
check "PATH is as it was" is_path "$base"
check "its files are gone" test ! -e "$WINEPREFIX/drive_c/Tools/ab"

echo "== the folders above a chosen install folder"
# The folder the install made goes with the uninstall; one that was there
# before, empty or not, stays. Each spelt with and without its final '\'.
drive=$WINEPREFIX/drive_c
mkdir -p "$drive/Kept" "$drive/Busy"
echo mine >"$drive/Busy/notes.txt"
for parent in Apps Kept Busy; do
  for end in '' '\'; do
    chosen="C:\\$parent\\Names$end"
    before=$(test -d "$drive/$parent" && echo there || echo absent)
    check "the install into $chosen ($parent $before) succeeds" msi_install "$msi" "INSTALLDIR=$chosen"
    check "its files are in C:\\$parent\\Names" test -f "$drive/$parent/Names/dbnames.exe"
    check "the uninstall succeeds" msi_uninstall "$msi"
    check "C:\\$parent\\Names is gone" test ! -e "$drive/$parent/Names"
    if [[ $parent == Apps ]]; then
      check "C:\\Apps, which the install made, is gone" test ! -e "$drive/Apps"
    else
      check "C:\\$parent, there before the install, stays" test -d "$drive/$parent"
    fi
  done
done
check "the user's file in C:\\Busy stays" grep -qx mine "$drive/Busy/notes.txt"
check "nothing went to the default folder" test ! -e "$drive/Program Files/Tessaly"
rm -rf "$drive/Kept" "$drive/Busy"

echo "== an install folder whose name holds ';'"
log=$work/semicolon.log
msi_install "$msi" 'INSTALLDIR=C:\Tools\a;b' /l*v "$(winpath "$log")"
rc=$?
check "the install is refused (msiexec answered $rc)" test "$rc" != 0
# The launch condition's message is the refusal's reason: Windows writes it
# to the log; Wine's installer only shows it in a message box.
check "the launch conditions refused it" grep -q "LaunchConditions. Return value [^1]" <(tr -d '\0\r' <"$log")
check "nothing is installed" test ! -e "$WINEPREFIX/drive_c/Tools/a;b"
check "the product is not registered" not registered "$code"
check "PATH is untouched" is_path "$base"

finish
