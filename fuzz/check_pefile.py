#!/usr/bin/python3
"""The locator's candidate inspection against a second, independent reader:
Debian's python3-pefile reads the headers, this script the section table
(pefile leaves out entries it finds odd), and the
rules below say what the locator must make of them. For each file both
must give the same verdict, and for an identified DLL the same string.

Usage: check_pefile.py INSPECT [--skip N] PATH...

INSPECT is the fuzz build's inspect_files, which prints for each file one
line "verdict<TAB>identification", the string in hexadecimal, the verdict one of unreadable, not-dll,
no-identification, identified, cut-by-length, cut-by-section, cut-by-bound. A PATH that is a folder stands for its
files; --skip N leaves out the first N bytes of each (a fuzz target's
parameters before the file).

A candidate DLL, as the locator reads one: a PE32 i386 image marked an
executable DLL, 1 to 96 sections, power-of-two alignments, the section
table inside the headers and the headers inside the file and the image;
every section's raw data inside the file and its memory inside the image,
both after the headers, and no two sections meeting in the file or in
memory. Its identification string is the first "@(#);", in the order of
the file, in the raw data of a section of loaded initialised data (not
code, not executable, not discardable, not the resources), whose text
ends with a NUL within 1023 bytes and inside the section and has a field
that starts "type=" in any letter case; at most 16 MiB of such data is
read. A marker whose text runs on past 1023 bytes, the section's end or
those 16 MiB declares nothing; when no string is identified, the first
such says why.
"""
import collections
import os
import struct
import subprocess
import sys
import tempfile

import pefile

MARKER = b"@(#);"
IDENTIFICATION_MAX = 1023
SECTIONS_MAX = 96
DATA_MAX = 16 << 20
Section = collections.namedtuple("Section", "virtual_size address raw_size raw_at flags")
SCN_CODE, SCN_DATA, SCN_DISCARDABLE, SCN_EXECUTE = 0x20, 0x40, 0x02000000, 0x20000000


def power_of_two(v):
    return v != 0 and v & (v - 1) == 0


def overlap(ranges):
    ranges = sorted(ranges)
    return any(a[0] + a[1] > b[0] for a, b in zip(ranges, ranges[1:]))


def verdict(data):
    """(verdict, identification) of a file's bytes."""
    size = len(data)
    if size < 64:
        return "not-dll", ""
    try:
        pe = pefile.PE(data=data, fast_load=True)
    except pefile.PEFormatError:
        return "not-dll", ""
    fh, oh = pe.FILE_HEADER, pe.OPTIONAL_HEADER
    lfanew = pe.DOS_HEADER.e_lfanew
    if (lfanew < 64 or lfanew % 4 or size < 248 or lfanew > size - 248 or pe.NT_HEADERS.Signature != 0x4550
            or fh.Machine != 0x14C or fh.Characteristics & 0x2002 != 0x2002 or fh.SizeOfOptionalHeader < 224
            or oh is None or oh.Magic != 0x10B or not 1 <= fh.NumberOfSections <= SECTIONS_MAX):
        return "not-dll", ""
    table = lfanew + 24 + fh.SizeOfOptionalHeader
    table_end = table + 40 * fh.NumberOfSections
    if (not power_of_two(oh.SectionAlignment) or not power_of_two(oh.FileAlignment) or table_end > size
            or oh.SizeOfHeaders < table_end or oh.SizeOfHeaders > size or oh.SizeOfImage < oh.SizeOfHeaders):
        return "not-dll", ""
    # The table as the file holds it: pefile leaves out the entries it finds
    # odd, and the locator must judge every one.
    sections = [Section(*struct.unpack_from("<8x4I12xI", data, table + 40 * i)) for i in range(fh.NumberOfSections)]
    resource_at = oh.DATA_DIRECTORY[2].VirtualAddress if oh.NumberOfRvaAndSizes > 2 else 0
    raw, mapped, resource = [], [], None
    for s in sections:
        extent = s.virtual_size or s.raw_size
        if s.raw_size:
            if s.raw_at < oh.SizeOfHeaders or s.raw_at + s.raw_size > size:
                return "not-dll", ""
            raw.append((s.raw_at, s.raw_size))
        if extent:
            if s.address < oh.SizeOfHeaders or s.address + extent > oh.SizeOfImage:
                return "not-dll", ""
            mapped.append((s.address, extent))
            if s.address <= resource_at < s.address + extent:
                resource = s
    if overlap(raw) or overlap(mapped):
        return "not-dll", ""
    searched = [s for s in sections if s.flags & SCN_DATA and s.raw_size
                and not s.flags & (SCN_CODE | SCN_EXECUTE | SCN_DISCARDABLE) and s is not resource]
    budget, cut = DATA_MAX, None
    for s in sorted(searched, key=lambda s: s.raw_at):
        if budget == 0:
            break
        length = min(s.raw_size, budget)
        budget -= length
        body = data[s.raw_at:s.raw_at + length]
        at = body.find(MARKER)
        while at >= 0:
            window = body[at:at + IDENTIFICATION_MAX + 1]
            end = window.find(b"\0")
            if end < 0:
                if cut is None:
                    cut = ("cut-by-length" if len(window) > IDENTIFICATION_MAX
                           else "cut-by-bound" if length < s.raw_size else "cut-by-section")
            else:
                text = window[:end]
                if any(f.lower().startswith(b"type=") for f in text.split(b";")[1:]):
                    return "identified", text.decode("latin-1")
            at = body.find(MARKER, at + len(MARKER))
    return cut or "no-identification", ""


def inspected(program, paths):
    out = subprocess.run([program] + paths, check=True, capture_output=True).stdout.decode("latin-1")
    lines = out.split("\n")[:len(paths)]
    return [(v, bytes.fromhex(h).decode("latin-1")) for v, h in (line.split("\t", 1) for line in lines)]


def files(paths):
    for p in paths:
        if os.path.isdir(p):
            yield from sorted(os.path.join(p, n) for n in os.listdir(p) if os.path.isfile(os.path.join(p, n)))
        else:
            yield p


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        sys.exit(__doc__)
    program, skip = args.pop(0), 0
    if args[0] == "--skip":
        skip = int(args[1])
        args = args[2:]
    sources = list(files(args))
    errors, counts = [], {}
    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for i, source in enumerate(sources):
            path = os.path.join(folder, str(i))
            with open(path, "wb") as f:
                f.write(open(source, "rb").read()[skip:])
            paths.append(path)
        for source, path, theirs in zip(sources, paths, inspected(program, paths)):
            mine = verdict(open(path, "rb").read())
            counts[mine[0]] = counts.get(mine[0], 0) + 1
            if mine != theirs:
                errors.append("%s: the locator says %s, pefile and the rules %s" % (source, theirs, mine))
    for e in errors:
        print(e, file=sys.stderr)
    print("check_pefile: %d files (%s), %d differ" % (
        len(sources), ", ".join("%d %s" % (n, v) for v, n in sorted(counts.items())), len(errors)))
    sys.exit(1 if errors else 0)


if __name__ == "__main__":
    main()
