#!/usr/bin/python3
"""Writes the seed inputs of the fuzz targets from the project's own
material: the library's message formats, the built DLLs of a build tree,
the stores and rules the tests use. The seeds are committed under
fuzz/corpus/TARGET/seed-*; run this again when that material changes.

Usage: seeds.py BUILD_DIR [TARGET...]     (default: every target here)
"""
import os
import re
import struct
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def write(target, name, data):
    folder = os.path.join(ROOT, "fuzz", "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)


def message_formats():
    """Every format the library reports a failure with."""
    found = []
    for folder in ("loader", "services", "interface"):
        for name in sorted(os.listdir(os.path.join(ROOT, folder))):
            if not name.endswith(".cpp"):
                continue
            text = open(os.path.join(ROOT, folder, name), encoding="utf-8").read()
            for call in re.finditer(r"ReportFailure\(\s*\w+,\s*[\w.]+,\s*((?:\"(?:[^\"\\]|\\.)*\"\s*)+)", text):
                parts = re.findall(r"\"((?:[^\"\\]|\\.)*)\"", call.group(1))
                found.append("".join(parts).encode().decode("unicode_escape"))
    return found


def format_seeds(build):
    """A format, then its arguments: the interface's name, a status, the
    outside strings a report carries (a path, a rule, a symbol)."""
    texts = [b"DBNamesIfc", b"C:\\Program Files\\Tessaly\\dbnsample.dll",
             b"lib:///dbn*.dll;platform=w3;type=dbn;version=1.0..2.ff", b"_SQLGetDatabaseNames@8"]
    numbers = [struct.pack("<i", n) for n in (8020, -1, -2147483648, 65535)]
    for i, fmt in enumerate(message_formats()):
        args = []
        t = n = i
        for directive in re.findall(r"%(?:s|ld)", fmt):
            if directive == "%s":
                args.append(texts[t % len(texts)])
                t += 1
            else:
                args.append(numbers[n % len(numbers)])
                n += 1
        for size in (1028, 40):
            write("format", "%d-%d" % (i, size), struct.pack("<H", size - 1) + b"\0".join([fmt.encode()] + args))
    # A null string, a lone '%' and the directives the formatter does not know.
    write("format", "null-and-unknown", struct.pack("<H", 63) + b"[%s] 100%% %d %l %ld %\0\x01\0\x05\0\0\0")


SEEDS = {
    "format": format_seeds,
}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    for target in sys.argv[2:] or sorted(SEEDS):
        SEEDS[target](build)


if __name__ == "__main__":
    main()
