#!/usr/bin/python3
"""The troubleshooting page's table of SQLSTATEs is the database store's
own table (ODBC_STATE_ROWS in components/store/odbc_states.h): every row,
in order, with the driver, the SQLSTATE, the native code, what it is read
as and the status it gives.

Usage: check_state_docs.py PAGE ODBC_STATES_H DBNSAMPLE_H
       check_state_docs.py --self-test PAGE ODBC_STATES_H DBNSAMPLE_H
       check_state_docs.py --rows ODBC_STATES_H DBNSAMPLE_H   (prints the page's rows)
"""
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from status_tables import header_rows  # noqa: E402

HEADING = "### How the database store reads a driver's SQLSTATE"
ROW = re.compile(r'X\((\w+),\s*"(\w+)",\s*(-?\d+),\s*(\w+)\)')
OUTCOME = re.compile(r'X\((\w+),\s*(\w+),\s*"([^"]*)"\)')
DIALECT = re.compile(r'X\((\w+),\s*"([^"]*)",\s*"[^"]*"\)')


def table(text, macro, pattern):
    start = text.index("#define %s(X)" % macro)
    end = text.find("\n\n", start)
    return pattern.findall(text[start:end])


def wanted(header, statuses):
    codes = {name: str(code) for code, name, _ in header_rows(statuses, "DBNSAMPLE_STATUSES")}
    outcomes = {name: (codes[status], meaning) for name, status, meaning in table(header, "ODBC_OUTCOMES", OUTCOME)}
    dialects = dict(table(header, "ODBC_DIALECTS", DIALECT))
    rows = []
    for dialect, state, native, outcome in table(header, "ODBC_STATE_ROWS", ROW):
        status, meaning = outcomes[outcome]
        shown = state if len(state) == 5 else state + "xxx"
        rows.append([dialects[dialect], shown, "any" if native == "-1" else native, meaning, status])
    return rows


def page_rows(page):
    lines = page.splitlines()
    if HEADING not in lines:
        return None
    rows = []
    for line in lines[lines.index(HEADING) + 1:]:
        if line.startswith("#"):
            break
        if line.startswith("|") and not line.startswith("|---"):
            cells = [c.strip().replace("`", "") for c in line.strip().strip("|").split("|")]
            if cells[0] != "Driver":
                rows.append(cells)
    return rows


def problems(page, header, statuses):
    want, have = wanted(header, statuses), page_rows(page)
    if have is None:
        return ["no section %s" % HEADING]
    found = []
    for i in range(max(len(want), len(have))):
        w = want[i] if i < len(want) else None
        h = have[i] if i < len(have) else None
        if w != h:
            found.append("row %d: the page has %s, the code %s" % (i + 1, h, w))
    return found


def markdown(header, statuses):
    lines = ["| Driver | SQLSTATE | Native code | Read as | Status |", "|---|---|---|---|---|"]
    for driver, state, native, meaning, status in wanted(header, statuses):
        lines.append("| %s | `%s` | %s | %s | %s |" % (driver, state, native, meaning, status))
    return "\n".join(lines)


def self_test(page, header, statuses):
    first = next(l for l in page.splitlines() if l.startswith("| PostgreSQL | `23505`"))
    cases = [
        ("the page as it is", page, False),
        ("a row left out", page.replace(first + "\n", ""), True),
        ("a status changed", page.replace(first, first.replace("| 8203 |", "| 8219 |")), True),
        ("a native code changed", page.replace("| SQLite | `HY000` | 19 |", "| SQLite | `HY000` | 20 |"), True),
    ]
    failures = 0
    for what, text, expect in cases:
        got = bool(problems(text, header, statuses))
        print("%s: %s" % ("ok" if got == expect else "FAIL", what))
        failures += got != expect
    return failures


def main(argv):
    if argv[1] == "--rows":
        print(markdown(open(argv[2]).read(), open(argv[3]).read()))
        return 0
    test = argv[1] == "--self-test"
    page, header, statuses = (open(p, encoding="utf-8").read() for p in argv[2 if test else 1:])
    if test:
        return 1 if self_test(page, header, statuses) else 0
    found = problems(page, header, statuses)
    for f in found:
        print(f)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
