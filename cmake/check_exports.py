"""Checks that a built DLL exports exactly its function list, less what its
variant leaves out: every name in the form the variant asks for (plain, or
decorated as _name@bytes with the list's bytes), nothing missing, nothing more.
With --all-forms, every entry point (the --lead ones, then the list's) under
its four names at their fixed ordinals, the four reaching one address.

Usage: check_exports.py DLL --rows ROWS [--decorated | --all-forms [--lead NAME@BYTES ...]]
                        [--omit NAME ...] [--extra NAME ...]
The extra names are a component's own exports beyond the list.
ROWS is the list as the cross preprocessor gives it (cmake/export_rows.c).
Prints each difference; the exit status is 1 if there was one.
"""
import argparse
import re
import sys

import pefile


def list_rows(path):
    with open(path) as f:
        rows = re.findall(r"qarnith_export_row ([A-Za-z_]\w*) (\d+)", f.read())
    if not rows:
        sys.exit(f"{path}: no rows")
    return [(name, int(size)) for name, size in rows]


def expected_exports(rows, omit, decorated):
    names = [name for name, _ in rows]
    unknown = [name for name in omit if name not in names]
    if unknown:
        sys.exit(f"left out but not in the list: {', '.join(unknown)}")
    return [f"_{name}@{size}" if decorated else name for name, size in rows if name not in omit]


# The four names of an entry point, in the order of their ordinal blocks.
FORMS = ["_{name}@{size}", "_{name}", "{name}", "{name}@{size}"]


def published_table(rows, lead, omit):
    """{export name: (ordinal, entry point)}: entry point k of n is named
    in form f at ordinal k + f * n."""
    expected_exports(rows, omit, False)  # refuses an omitted name the list lacks
    points = [tuple(p.rsplit("@", 1)) for p in lead] + [(n, str(s)) for n, s in rows if n not in omit]
    table = {}
    for block, form in enumerate(FORMS):
        for place, (name, size) in enumerate(points, start=1):
            table[form.format(name=name, size=size)] = (place + block * len(points), name)
    return table


def exports(path):
    """[(name, ordinal, address)] of the DLL's export directory."""
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
    if not hasattr(pe, "DIRECTORY_ENTRY_EXPORT"):
        return []
    return [(s.name.decode("ascii") if s.name else f"#{s.ordinal}", s.ordinal, s.address)
            for s in pe.DIRECTORY_ENTRY_EXPORT.symbols]


def table_faults(table, have):
    faults = []
    found = {name: (ordinal, address) for name, ordinal, address in have}
    for name, (ordinal, _) in sorted(table.items(), key=lambda kv: kv[1][0]):
        if name in found and found[name][0] != ordinal:
            faults.append(f"{name} has ordinal {found[name][0]}, not {ordinal}")
    addresses = {}
    for name, (_, point) in table.items():
        if name in found:
            addresses.setdefault(point, set()).add(found[name][1])
    for point, where in sorted(addresses.items()):
        if len(where) > 1:
            faults.append(f"the names of {point} reach {len(where)} addresses")
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dll")
    parser.add_argument("--rows", required=True)
    parser.add_argument("--decorated", action="store_true")
    parser.add_argument("--all-forms", action="store_true")
    parser.add_argument("--lead", nargs="*", default=[])
    parser.add_argument("--omit", nargs="*", default=[])
    parser.add_argument("--extra", nargs="*", default=[])
    args = parser.parse_args()

    rows = list_rows(args.rows)
    listed = exports(args.dll)
    have = [name for name, _, _ in listed]
    if args.all_forms:
        table = published_table(rows, args.lead, args.omit)
        want = list(table) + args.extra
        faults = table_faults(table, listed)
    else:
        want = expected_exports(rows, args.omit, args.decorated) + args.extra
        faults = []
    faults += [f"missing: {name}" for name in want if name not in have]
    faults += [f"not in the list: {name}" for name in have if name not in want]
    faults += [f"exported twice: {name}" for name in sorted(set(have)) if have.count(name) > 1]
    for fault in faults:
        print(f"{args.dll}: {fault}")
    if not faults:
        print(f"{args.dll}: {len(want)} exports as the list says")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
