"""The status tables of the troubleshooting page are the headers' tables:
the library's codes each with what to check, and every status of the two
reference components with its name and meaning as its header gives them,
in the headers' order.

Usage: check_status_docs.py PAGE QARNITH_H MORVANE_H DBNSAMPLE_H
       check_status_docs.py --self-test PAGE QARNITH_H MORVANE_H DBNSAMPLE_H
"""
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from status_tables import header_rows  # noqa: E402

# Section heading, the header's table macro.
SECTIONS = [
    ("## Statuses of the library", "QARNITH_STATUSES"),
    ("## Statuses of morvane.dll", "MORVANE_STATUSES"),
    ("## Statuses of dbnsample.dll", "DBNSAMPLE_STATUSES"),
]


def page_rows(text, heading):
    lines = text.splitlines()
    if heading not in lines:
        return None
    rows = []
    for line in lines[lines.index(heading) + 1:]:
        if line.startswith("## "):
            break
        cells = [c.strip() for c in line.strip().strip("|").split("|")] if line.startswith("|") else []
        if cells and cells[0].isdigit():
            rows.append([c.replace("`", "") for c in cells])
    return rows


def problems(page, headers):
    library, morvane, sample = (header_rows(text, macro) for text, (_, macro) in zip(headers, SECTIONS))
    library_codes = {code for code, _, _ in library}
    wanted = [
        [[str(code)] for code, _, _ in library if code != 0],
        [[str(code), name, meaning] for code, name, meaning in morvane if code not in library_codes],
        [[str(code), name, meaning] for code, name, meaning in sample],
    ]
    found = []
    for (heading, _), want in zip(SECTIONS, wanted):
        have = page_rows(page, heading)
        if have is None:
            found.append("no section %s" % heading)
            continue
        for i in range(max(len(want), len(have))):
            w = want[i] if i < len(want) else None
            h = have[i][:len(w)] if i < len(have) and w else (have[i] if i < len(have) else None)
            if w != h:
                found.append("%s, row %d: the page has %s, the header %s" % (heading, i + 1, h, w))
            elif len(have[i]) != len(w) + 1 or not have[i][-1]:
                found.append("%s, row %d: no \"what to check\"" % (heading, i + 1))
    return found


def self_test(page, headers):
    sample_row = re.search(r"^\| 8204 .*$", page, re.M).group(0)
    cases = [
        ("the page as it is", page, 0),
        ("a status left out", page.replace(sample_row + "\n", ""), 1),
        ("a meaning changed", page.replace("no database name of that name |", "no such name |", 1), 1),
        ("a library code left out", re.sub(r"^\| 8022 .*\n", "", page, flags=re.M), 1),
        ("a row without what to check", page.replace(sample_row, sample_row.rsplit("|", 2)[0] + "| |"), 1),
    ]
    failures = 0
    for what, text, least in cases:
        got = len(problems(text, headers))
        if (got == 0) != (least == 0):
            failures += 1
            print("FAIL: %s: %d problems reported" % (what, got))
        else:
            print("ok: %s" % what)
    return failures


def main():
    args = sys.argv[1:]
    test = args[:1] == ["--self-test"]
    if test:
        args = args[1:]
    page = open(args[0], encoding="utf-8").read()
    headers = [open(p, encoding="utf-8").read() for p in args[1:4]]
    if test:
        return 1 if self_test(page, headers) else 0
    found = problems(page, headers)
    for line in found:
        print("FAIL: " + line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
