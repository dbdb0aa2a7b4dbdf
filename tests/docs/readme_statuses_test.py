"""The README's table of the library's status codes is the header's table:
the same codes in the same order, each with its name and meaning (the
README may mark names in the meaning as code, with backquotes).

Usage: readme_statuses_test.py --header qarnith.h --readme README.md
"""
import argparse
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from status_tables import header_rows  # noqa: E402

# The heading of the library's own table, at whatever level the page puts it.
HEADING = re.compile(r"^#+ Status codes$")


def readme_rows(text):
    lines = text.splitlines()
    # the library's own table, not a component's
    at = next(i for i, line in enumerate(lines) if HEADING.match(line))
    rows = []
    for line in lines[at + 1:]:
        if line.startswith("#"):
            break
        cells = [c.strip() for c in line.strip().strip("|").split("|")] if line.startswith("|") else None
        if not cells or len(cells) != 3 or not cells[0].isdigit():
            if rows and not line.startswith("|"):
                break
            continue
        rows.append((int(cells[0]), cells[1].strip("`"), cells[2].replace("`", "")))
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--header", required=True)
    parser.add_argument("--readme", required=True)
    args = parser.parse_args()
    with open(args.header, encoding="utf-8") as f:
        want = header_rows(f.read(), "QARNITH_STATUSES")
    with open(args.readme, encoding="utf-8") as f:
        have = readme_rows(f.read())
    bad = []
    if not want:
        bad.append("no rows in the header's table")
    for i in range(max(len(want), len(have))):
        w = want[i] if i < len(want) else None
        h = have[i] if i < len(have) else None
        if w != h:
            bad.append("row %d: README has %s, the header %s" % (i + 1, h, w))
    for line in bad:
        print("FAIL " + line)
    print("%d statuses in the header, %d in the README" % (len(want), len(have)))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
