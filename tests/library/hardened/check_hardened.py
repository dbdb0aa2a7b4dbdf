"""Checks the hardened qarnith.dll as a file: the stack protector's run-time
support is linked in, every function that formats a message into its stack
buffer checks its guard before it returns, and the file imports system DLLs
only (the protector's support from the archive, no run-time DLL of the
toolchain).

Usage: check_hardened.py --objdump OBJDUMP --nm NM HARDENED_DLL PLAIN_DLL
"""
import argparse
import re
import subprocess
import sys

# The protector seeds its guard through advapi32.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "msvcrt.dll", "advapi32.dll"}

# The operations that write text into a buffer on their stack: the one
# report path (its 1,028-byte message), the formatter (its digits) and the
# services load (the report context it keeps).
FORMATTERS = ("ReportFailure", "FormatTextV", "LoadServices")


def imports(objdump, path):
    out = subprocess.run([objdump, "-p", path], check=True, capture_output=True, text=True).stdout
    return {m.group(1).lower() for m in re.finditer(r"^\s*DLL Name:\s*(\S+)", out, re.M)}, out


def symbols(nm, path):
    out = subprocess.run([nm, path], check=True, capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            found[parts[2]] = parts[1]
    return found


def guarded_functions(objdump, path):
    """The functions whose code calls the protector's failure handler."""
    out = subprocess.run([objdump, "-d", path], check=True, capture_output=True, text=True).stdout
    found, current = set(), None
    for line in out.splitlines():
        m = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if m:
            current = m.group(1)
        elif current and re.search(r"\scall\s.*<___stack_chk_fail>", line):
            found.add(current)
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--nm", required=True)
    parser.add_argument("hardened")
    parser.add_argument("plain")
    args = parser.parse_args()
    failures = []

    hardened_imports, dump = imports(args.objdump, args.hardened)
    plain_imports, _ = imports(args.objdump, args.plain)
    foreign = sorted(hardened_imports - SYSTEM_DLLS)
    if foreign:
        failures.append("imports DLLs that are not system DLLs: %s" % ", ".join(foreign))
    if not plain_imports <= hardened_imports:
        failures.append("imports %s, the ordinary build %s" % (sorted(hardened_imports), sorted(plain_imports)))
    m = re.search(r"^DllCharacteristics\s+([0-9a-fA-F]+)", dump, re.M)
    if not m or (int(m.group(1), 16) & 0x140) != 0x140:
        failures.append("not marked relocatable and DEP-compatible")

    hardened = symbols(args.nm, args.hardened)
    plain = symbols(args.nm, args.plain)
    for name in ("___stack_chk_fail", "___stack_chk_guard"):
        kind = hardened.get(name)
        if kind is None or kind in ("U", "w"):
            failures.append("%s is not defined in the hardened file" % name)
    if hardened.get("___chk_fail") in (None, "U", "w"):
        failures.append("the fortified functions' failure handler is not linked in")
    guarded = guarded_functions(args.objdump, args.hardened)
    for name in FORMATTERS:
        if not any(re.search(r"Z\d+%s[A-Z0-9]" % name, f) for f in guarded):
            failures.append("%s does not check its stack guard" % name)
    if "___stack_chk_fail" in plain:
        failures.append("the ordinary build has the stack protector too: the two builds do not differ")

    for f in failures:
        print("FAIL:", f)
    if not failures:
        print("hardened: imports %s; %d functions check their guard" % (sorted(hardened_imports), len(guarded)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
