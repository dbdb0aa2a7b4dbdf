"""Checks of the shipped binaries as files: the Windows version in each PE
header is the one stated for it and the newest that its imports need, and
each binary is stripped, its debug information in a .debug file that its
debuglink names, with the matching checksum, and that gdb reads.

Usage: shipped_checks.py --group versions|symbols|faults
                         BINARY=MAJOR.MINOR=DEBUGFILE...
Each group prints what it found wrong; the exit status is 1 if anything was.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

import pefile

sys.dont_write_bytecode = True  # no cache beside the sources
from first_windows import FIRST_WINDOWS, WINDOWS_NAMES  # noqa: E402


def header_versions(pe):
    o = pe.OPTIONAL_HEADER
    return {
        "operating-system": (o.MajorOperatingSystemVersion, o.MinorOperatingSystemVersion),
        "subsystem": (o.MajorSubsystemVersion, o.MinorSubsystemVersion),
    }


def imports(pe):
    found = []
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        dll = entry.dll.decode().lower()
        for symbol in entry.imports:
            found.append((dll, symbol.name.decode() if symbol.name else "#%d" % symbol.ordinal))
    return found


def needed_windows(pe, shipped_versions, table):
    """The newest Windows an import needs, and the imports not classified."""
    newest, unknown = (5, 0), []
    for dll, name in imports(pe):
        version = shipped_versions.get(dll) or table.get((dll, name))
        if version is None:
            unknown.append("%s!%s" % (dll, name))
        else:
            newest = max(newest, version)
    return newest, unknown


def name(version):
    return "%d.%d (%s)" % (version[0], version[1], WINDOWS_NAMES.get(version, "?"))


def check_versions(pe, label, stated, shipped_versions, table=FIRST_WINDOWS):
    errors = []
    for field, value in header_versions(pe).items():
        if value != stated:
            errors.append("%s: %s version %s, stated %s" % (label, field, name(value), name(stated)))
    needed, unknown = needed_windows(pe, shipped_versions, table)
    for item in unknown:
        errors.append("%s: import %s has no Windows version in first_windows.py" % (label, item))
    if not unknown and needed != stated:
        errors.append("%s: its imports need %s, stated %s" % (label, name(needed), name(stated)))
    return errors


def section_name(pe, section):
    """A section's name; GNU ld keeps names longer than eight bytes in the
    COFF string table and writes "/offset" in the header."""
    raw = section.Name.rstrip(b"\0")
    if not raw.startswith(b"/"):
        return raw.decode()
    table = pe.FILE_HEADER.PointerToSymbolTable + 18 * pe.FILE_HEADER.NumberOfSymbols
    at = table + int(raw[1:])
    return pe.__data__[at:pe.__data__.find(b"\0", at)].decode()


def debuglink(pe):
    for section in pe.sections:
        if section_name(pe, section) == ".gnu_debuglink":
            data = section.get_data()
            file_name = data.split(b"\0", 1)[0]
            at = (len(file_name) + 4) & ~3
            (crc,) = struct.unpack_from("<I", data, at)
            return file_name.decode(), crc
    return None


def debug_sections(pe):
    return [n for n in (section_name(pe, s) for s in pe.sections) if n.startswith(".debug")]


def gdb_sources(binary):
    """The project's own source files whose functions gdb knows in the
    binary (the build names them relative to the source tree)."""
    run = subprocess.run(["gdb", "-nx", "-batch", "-ex", "info functions .", binary],
                         capture_output=True, text=True, timeout=120)
    return [line[5:].rstrip(":") for line in run.stdout.splitlines() if line.startswith("File ./")]


def check_symbols(binary, debug_file):
    label = os.path.basename(binary)
    errors = []
    pe = pefile.PE(binary, fast_load=True)
    if debug_sections(pe):
        errors.append("%s: not stripped, holds %s" % (label, " ".join(debug_sections(pe))))
    if pe.FILE_HEADER.NumberOfSymbols:
        errors.append("%s: holds a symbol table" % label)
    link = debuglink(pe)
    if link is None:
        return errors + ["%s: no debuglink" % label]
    linked, crc = link
    if linked != label + ".debug":
        errors.append("%s: debuglink names %s, not %s.debug" % (label, linked, label))
    data = open(debug_file, "rb").read()
    if zlib.crc32(data) != crc:
        errors.append("%s: debuglink checksum %08x, %s has %08x" % (label, crc, debug_file, zlib.crc32(data)))
    if ".debug_info" not in debug_sections(pefile.PE(data=data, fast_load=True)):
        errors.append("%s: no .debug_info" % debug_file)
    # gdb finds the debug file beside the binary, and only there.
    with tempfile.TemporaryDirectory() as alone:
        shutil.copy(binary, alone)
        if gdb_sources(os.path.join(alone, label)):
            errors.append("%s: gdb finds sources with no debug file" % label)
        shutil.copy(debug_file, alone)
        if not gdb_sources(os.path.join(alone, label)):
            errors.append("%s: gdb finds none of its sources through the debug file" % label)
    return errors


def patched(data, offset_field, value):
    pe = pefile.PE(data=bytes(data), fast_load=True)
    at = pe.OPTIONAL_HEADER.get_field_absolute_offset(offset_field)
    out = bytearray(data)
    struct.pack_into("<H", out, at, value)
    return pefile.PE(data=bytes(out), fast_load=False)


def check_faults(binary, stated, shipped_versions):
    """The version check passes on the file as built and reports the faults
    a careless build would leave: a header version left at the linker's
    default or set too high, a stated version that the imports do not need,
    an import newer than the version stated, and an import not classified."""
    label = os.path.basename(binary)
    data = open(binary, "rb").read()
    errors = []
    built = pefile.PE(data=data)
    if check_versions(built, label, stated, shipped_versions):
        errors.append("%s: the version check fails on the file as built" % label)
    cases = [
        ("operating-system major left at 4", patched(data, "MajorOperatingSystemVersion", 4), stated),
        ("subsystem major set to 10", patched(data, "MajorSubsystemVersion", 10), stated),
        ("subsystem minor off by one", patched(data, "MinorSubsystemVersion", stated[1] + 1), stated),
        ("stated version higher than needed", built, (stated[0] + 1, 0)),
    ]
    for what, pe, claim in cases:
        if not check_versions(pe, label, claim, shipped_versions):
            errors.append("%s: not reported: %s" % (label, what))
    first_import = [i for i in imports(built) if i[0] not in shipped_versions][0]
    newer = dict(FIRST_WINDOWS)
    newer[first_import] = (stated[0] + 1, 0)
    unclassified = dict(FIRST_WINDOWS)
    del unclassified[first_import]
    for what, table in (("an import newer than stated", newer), ("an unclassified import", unclassified)):
        if not check_versions(built, label, stated, shipped_versions, table):
            errors.append("%s: not reported: %s" % (label, what))
    return errors


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--group", choices=["versions", "symbols", "faults"], required=True)
    parser.add_argument("shipped", nargs="+", help="BINARY=MAJOR.MINOR=DEBUGFILE")
    args = parser.parse_args()
    rows = []
    for item in args.shipped:
        binary, version, debug_file = item.split("=")
        rows.append((binary, tuple(int(p) for p in version.split(".")), debug_file))
    # A shipped DLL imported by another shipped binary needs that DLL's Windows.
    shipped_versions = {os.path.basename(b).lower(): v for b, v, _ in rows}

    errors = []
    for binary, stated, debug_file in rows:
        label = os.path.basename(binary)
        if args.group == "versions":
            errors += check_versions(pefile.PE(binary), label, stated, shipped_versions)
        elif args.group == "symbols":
            errors += check_symbols(binary, debug_file)
        else:
            errors += check_faults(binary, stated, shipped_versions)
        if args.group == "versions":
            print("%s: %s" % (label, name(stated)))
    for e in errors:
        print("FAIL: " + e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
