"""Checks that qarnith.dll is lean: stripped, it stays within a size bound,
and it imports only the functions the library itself calls (no C runtime
start-up code, no printf family and what that drags in: setlocale,
localeconv, strerror, vfprintf, ...), and it carries no unwind tables.

Usage: lean_checks.py DLL --strip STRIP --work DIR [--max-bytes N]
Prints the stripped size and the imports; exit 1 if anything is wrong.
"""
import argparse
import os
import shutil
import subprocess
import sys

import pefile

# Each DLL the library may import from, and every function it calls there.
ALLOWED = {
    "kernel32.dll": {
        "DeleteCriticalSection", "EnterCriticalSection", "FreeEnvironmentStringsA", "FreeLibrary", "GetACP",
        "GetDllDirectoryW", "GetEnvironmentStrings", "GetEnvironmentVariableW", "GetFileAttributesW",
        "GetLastError", "GetModuleFileNameW", "GetModuleHandleW", "GetProcAddress", "GetProcessHeap",
        "GetShortPathNameW", "GetSystemDirectoryW", "GetWindowsDirectoryW", "HeapAlloc", "HeapFree",
        "InitializeCriticalSection", "LeaveCriticalSection", "LoadLibraryA", "MultiByteToWideChar",
        "SetErrorMode", "SetLastError", "WideCharToMultiByte",
    },
    # The string functions the sources call, and those the compiler may call
    # for a copy or a fill.
    "msvcrt.dll": {"memcpy", "memmove", "memset", "strcmp", "strlen", "strncpy", "wcslen", "wcsrchr"},
    "user32.dll": {"MessageBoxA"},
}
# Sections that would mean unwind tables or the C runtime's start-up data.
UNWANTED_SECTIONS = {".eh_frame", ".CRT", ".tls"}
DEFAULT_MAX = 24 * 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dll")
    parser.add_argument("--strip", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--max-bytes", type=int, default=DEFAULT_MAX)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    stripped = os.path.join(args.work, "qarnith.dll")
    shutil.copyfile(args.dll, stripped)
    subprocess.run([args.strip, stripped], check=True)

    bad = []
    size = os.path.getsize(stripped)
    print("stripped: %d bytes (bound %d)" % (size, args.max_bytes))
    if size > args.max_bytes:
        bad.append("stripped file is %d bytes, more than %d" % (size, args.max_bytes))

    pe = pefile.PE(stripped)
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        dll = entry.dll.decode("ascii", "replace").lower()
        names = sorted(i.name.decode("ascii", "replace") if i.name else "#%d" % i.ordinal for i in entry.imports)
        print("%s: %s" % (dll, " ".join(names)))
        allowed = ALLOWED.get(dll)
        if allowed is None:
            bad.append("imports from %s" % dll)
            continue
        extra = [n for n in names if n not in allowed]
        if extra:
            bad.append("imports from %s what the library does not call: %s" % (dll, ", ".join(extra)))
    if getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", None):
        bad.append("has delay-load imports")
    for s in pe.sections:
        name = s.Name.rstrip(b"\0").decode("ascii", "replace")
        if name in UNWANTED_SECTIONS:
            bad.append("has a %s section (%d bytes)" % (name, s.Misc_VirtualSize))
    for line in bad:
        print("FAIL " + line)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
