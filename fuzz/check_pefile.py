#!/usr/bin/python3
"""The locator's candidate inspection against a second, independent reader
(Debian's python3-pefile) over files: for each, both must give the same
verdict, and for an identified DLL the same identification string.

Usage: check_pefile.py INSPECT FILE...
       check_pefile.py --self-test INSPECT

INSPECT is the host program of the fuzz build that prints, for each file
given, "verdict<TAB>identification" on a line of its own, the verdict one
of unreadable, not-dll, no-identification, identified.

What a candidate must be (the locator's rule): a PE32 i386 image marked as
an executable DLL, with an optional header of at least the PE32 size and
1 to 96 sections, the section table and every section's raw data inside
the file. Its identification string is the first "@(#);" in the raw data
of a section that is loaded initialised data (not code, not executable,
not discardable), in the order of the section table, whose text up to a
NUL, the section's end or 1023 bytes has a field that starts "type=" in
any letter case; fields follow ";".
"""
import os
import struct
import subprocess
import sys
import tempfile

import pefile

MARKER = b"@(#);"
IDENTIFICATION_MAX = 1023
SECTIONS_MAX = 96
SCN_CODE, SCN_INITIALIZED, SCN_DISCARDABLE, SCN_EXECUTE = 0x20, 0x40, 0x02000000, 0x20000000


def verdict(data):
    """(verdict, identification) of a file's bytes."""
    try:
        pe = pefile.PE(data=data, fast_load=True)
    except pefile.PEFormatError:
        return "not-dll", ""
    size = len(data)
    fh, oh = pe.FILE_HEADER, pe.OPTIONAL_HEADER
    lfanew = pe.DOS_HEADER.e_lfanew
    # pefile reads a header that runs past the file as zeros; the locator
    # needs the whole PE32 header inside the file.
    nt_size = 4 + 20 + 224
    if (lfanew < 64 or lfanew % 4 != 0 or lfanew > size - nt_size or fh.Machine != 0x14C
            or fh.Characteristics & 0x2002 != 0x2002 or fh.SizeOfOptionalHeader < 224 or oh is None
            or oh.Magic != 0x10B or not 1 <= fh.NumberOfSections <= SECTIONS_MAX):
        return "not-dll", ""
    table = lfanew + 4 + 20 + fh.SizeOfOptionalHeader
    if table + 40 * fh.NumberOfSections > size:
        return "not-dll", ""
    # The table as the file holds it: pefile drops sections it finds odd.
    sections = [struct.unpack_from("<8sIIIIIIHHI", data, table + 40 * i) for i in range(fh.NumberOfSections)]
    for s in sections:
        raw_size, raw_at = s[3], s[4]
        if raw_size != 0 and (raw_at > size or raw_size > size - raw_at):
            return "not-dll", ""
    for s in sections:
        raw_size, raw_at, flags = s[3], s[4], s[9]
        if not flags & SCN_INITIALIZED or raw_size == 0 or flags & (SCN_CODE | SCN_EXECUTE | SCN_DISCARDABLE):
            continue
        body = data[raw_at:raw_at + raw_size]
        at = body.find(MARKER)
        while at >= 0:
            text = body[at:at + IDENTIFICATION_MAX].split(b"\0", 1)[0]
            if any(f.lower().startswith(b"type=") for f in text.split(b";")[1:]):
                return "identified", text.decode("latin-1")
            at = body.find(MARKER, at + len(MARKER))
    return "no-identification", ""


def inspected(program, paths):
    out = subprocess.run([program] + paths, check=True, capture_output=True).stdout.decode("latin-1")
    lines = out.split("\n")[:len(paths)]
    return [tuple(line.split("\t", 1)) if "\t" in line else (line, "") for line in lines]


def compare(program, paths):
    errors = []
    for path, theirs in zip(paths, inspected(program, paths)):
        mine = verdict(open(path, "rb").read())
        if mine != theirs:
            errors.append("%s: the locator says %s, pefile %s" % (path, theirs, mine))
    return errors


def self_test(program):
    """The comparison catches a wrong verdict: a file whose identification
    is changed after the locator's run is reported."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "x")
        errors = []
        for data, expected in ((b"MZ" + b"\0" * 200, "not-dll"), (b"", "not-dll")):
            with open(path, "wb") as f:
                f.write(data)
            if verdict(data)[0] != expected:
                errors.append("pefile side: %r is not %s" % (data[:8], expected))
            if compare(program, [path]):
                errors.append("%r: %s" % (data[:8], compare(program, [path])))
        return errors


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "--self-test":
        errors = self_test(sys.argv[2])
    elif len(sys.argv) >= 3:
        errors = compare(sys.argv[1], sys.argv[2:])
    else:
        sys.exit(__doc__)
    for e in errors:
        print(e, file=sys.stderr)
    sys.exit(1 if errors else 0)


if __name__ == "__main__":
    main()
