"""Checks that a built DLL exports exactly its function list, less what its
variant leaves out: every name in the form the variant asks for (plain, or
decorated as _name@bytes with the list's bytes), nothing missing, nothing more.

Usage: check_exports.py DLL --rows ROWS [--decorated] [--omit NAME ...] [--extra NAME ...]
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


def exported_names(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
    if not hasattr(pe, "DIRECTORY_ENTRY_EXPORT"):
        return []
    return [s.name.decode("ascii") if s.name else f"#{s.ordinal}" for s in pe.DIRECTORY_ENTRY_EXPORT.symbols]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dll")
    parser.add_argument("--rows", required=True)
    parser.add_argument("--decorated", action="store_true")
    parser.add_argument("--omit", nargs="*", default=[])
    parser.add_argument("--extra", nargs="*", default=[])
    args = parser.parse_args()

    want = expected_exports(list_rows(args.rows), args.omit, args.decorated) + args.extra
    have = exported_names(args.dll)
    faults = [f"missing: {name}" for name in want if name not in have]
    faults += [f"not in the list: {name}" for name in have if name not in want]
    faults += [f"exported twice: {name}" for name in sorted(set(have)) if have.count(name) > 1]
    for fault in faults:
        print(f"{args.dll}: {fault}")
    if not faults:
        print(f"{args.dll}: {len(want)} exports as the list says")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
