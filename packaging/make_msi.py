"""Builds the installer with wixl so that the same files give the same
package: the files are staged with one modification time (the cabinet
records it), and the summary information's package code and its creation
and save times, which wixl draws at random and from the clock, are set to
the given ones.

Tables that wixl cannot write (Environment) are imported with msibuild,
and the statements of the queries file run on the result, before the
summary is set.

Usage: make_msi.py --wixl WIXL --msibuild MSIBUILD --wxs WXS --out MSI
                   --epoch SECONDS --package-code GUID
                   [--table IDT...] [--queries SQL]
                   --stage FILE=SOURCE... -- WIXL OPTIONS
FILE is the path the .wxs names, SOURCE the file to put there. The
queries file holds one statement a line; lines starting with -- are
comments.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import olefile

SUMMARY = "\x05SummaryInformation"
PID_REVNUMBER, PID_CREATE_DTM, PID_LASTSAVE_DTM = 9, 12, 13
VT_LPSTR, VT_FILETIME = 30, 64


def filetime(epoch):
    return (epoch + 11644473600) * 10000000


def fixed_summary(data, package_code, epoch):
    data = bytearray(data)
    (section_at,) = struct.unpack_from("<I", data, 44)
    (count,) = struct.unpack_from("<I", data, section_at + 4)
    seen = set()
    for i in range(count):
        pid, offset = struct.unpack_from("<II", data, section_at + 8 + 8 * i)
        at = section_at + offset
        (vtype,) = struct.unpack_from("<I", data, at)
        if pid in (PID_CREATE_DTM, PID_LASTSAVE_DTM) and vtype == VT_FILETIME:
            struct.pack_into("<Q", data, at + 4, filetime(epoch))
            seen.add(pid)
        elif pid == PID_REVNUMBER and vtype == VT_LPSTR:
            (length,) = struct.unpack_from("<I", data, at + 4)
            code = ("{%s}" % package_code.upper()).encode() + b"\0"
            if len(code) != length:
                sys.exit("make_msi: the package code is %d bytes, wixl wrote %d" % (len(code), length))
            data[at + 8:at + 8 + length] = code
            seen.add(pid)
    missing = {PID_REVNUMBER, PID_CREATE_DTM, PID_LASTSAVE_DTM} - seen
    if missing:
        sys.exit("make_msi: no summary properties %s to set" % sorted(missing))
    return bytes(data)


def queries(path):
    if not path:
        return []
    with open(path, encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip() and not line.lstrip().startswith("--")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wixl", required=True)
    parser.add_argument("--msibuild", required=True)
    parser.add_argument("--wxs", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--epoch", type=int, required=True)
    parser.add_argument("--package-code", required=True)
    parser.add_argument("--stage", action="append", default=[])
    parser.add_argument("--table", action="append", default=[])
    parser.add_argument("--queries")
    parser.add_argument("options", nargs="*")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as stage:
        for entry in args.stage:
            name, source = entry.split("=", 1)
            target = os.path.join(stage, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(source, target)
            os.utime(target, (args.epoch, args.epoch))
        part = os.path.abspath(args.out) + ".part"
        os.makedirs(os.path.dirname(part), exist_ok=True)
        if os.path.exists(part):
            os.remove(part)
        subprocess.run([args.wixl, "-o", part] + args.options + [os.path.abspath(args.wxs)],
                       cwd=stage, check=True)
    # wixl answers 0 even when it could not write the package, and msibuild
    # would then make an empty one.
    if not os.path.isfile(part):
        sys.exit("make_msi: wixl wrote no %s" % part)
    extra = []
    for table in args.table:
        extra += ["-i", os.path.abspath(table)]
    for query in queries(args.queries):
        extra += ["-q", query]
    if extra:
        subprocess.run([args.msibuild, part] + extra, check=True)
    with olefile.OleFileIO(part, write_mode=True) as msi:
        msi.write_stream(SUMMARY, fixed_summary(msi.openstream(SUMMARY).read(), args.package_code, args.epoch))
    os.replace(part, args.out)


if __name__ == "__main__":
    main()
