#!/usr/bin/env python3
"""Checks that the export definition qarnith.def agrees with the list of
the database-names functions: every entry point (the entry routine, then
the list's rows in order) under its four names, each aliasing the
decorated symbol, at its four ordinals, and nothing else.

Usage: check_def.py --rows ROWS --def DEF [--stamp FILE]
ROWS is the list's rows as the build reads them (cmake/exports.cmake). Prints what disagrees; exit 1 if
anything does. The stamp file is written only when all agrees.
"""
import argparse
import re
import sys

# The entry routine is exported first, before the list's functions.
ENTRY_ROUTINE = ("DLLMain", 12)
# The four export names of entry point k (1-based) of n, in the order of
# their ordinal blocks: form f has ordinal k + f * n.
FORMS = ["_{name}@{bytes}", "_{name}", "{name}", "{name}@{bytes}"]
ROW = re.compile(r"qarnith_export_row\s+([A-Za-z_]\w*)\s+(\d+)")
EXPORT = re.compile(r"^\s*(\S+)\s*=\s*(\S+)\s+@(\d+)\s*$")


def list_rows(text):
    return [(name, int(b)) for name, b in ROW.findall(text)]


def expected(rows):
    points = [ENTRY_ROUTINE] + rows
    want = {}
    for place, (name, size) in enumerate(points, start=1):
        for block, form in enumerate(FORMS):
            ordinal = place + block * len(points)
            want[form.format(name=name, bytes=size)] = ("%s@%d" % (name, size), ordinal)
    return want


def parse_def(text):
    found, bad = {}, []
    library = None
    in_exports = False
    for number, raw in enumerate(text.splitlines(), start=1):
        line = raw.split(";", 1)[0].strip()
        if not line:
            continue
        if line.startswith("LIBRARY"):
            library = line.split(None, 1)[1].strip().strip('"') if " " in line else ""
            continue
        if line == "EXPORTS":
            in_exports = True
            continue
        m = EXPORT.match(line)
        if not in_exports or not m:
            bad.append("line %d not understood: %s" % (number, raw.strip()))
            continue
        name, target, ordinal = m.group(1), m.group(2), int(m.group(3))
        if name in found:
            bad.append("line %d exports %s a second time" % (number, name))
        found[name] = (target, ordinal)
    if library != "qarnith.dll":
        bad.append("LIBRARY is %r, not \"qarnith.dll\"" % library)
    return found, bad


def compare(rows_text, def_text):
    rows = list_rows(rows_text)
    if not rows:
        return ["no rows in the list"]
    found, bad = parse_def(def_text)
    want = expected(rows)
    for name, (target, ordinal) in sorted(want.items(), key=lambda kv: kv[1][1]):
        if name not in found:
            bad.append("%s (ordinal %d) is missing" % (name, ordinal))
        elif found[name] != (target, ordinal):
            bad.append("%s is %s @%d, not %s @%d" % ((name,) + found[name] + (target, ordinal)))
    for name in found:
        if name not in want:
            bad.append("%s is not a name of the list" % name)
    ordinals = [o for _, o in found.values()]
    for o in sorted(set(o for o in ordinals if ordinals.count(o) > 1)):
        bad.append("ordinal %d is given twice" % o)
    return bad


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--rows", required=True)
    parser.add_argument("--def", dest="definition", required=True)
    parser.add_argument("--stamp")
    args = parser.parse_args()
    with open(args.rows, encoding="ascii") as f:
        rows_text = f.read()
    with open(args.definition, encoding="ascii") as f:
        def_text = f.read()
    bad = compare(rows_text, def_text)
    for line in bad:
        print("%s: %s" % (args.definition, line))
    if bad:
        sys.exit(1)
    if args.stamp:
        with open(args.stamp, "w", encoding="ascii") as f:
            f.write("ok\n")


if __name__ == "__main__":
    main()
