"""The API reference against the lists the code is made from: a section per
function of the kit's qarnith.h, in the list's order, whose prototype is the
header's as a client writes it (no calling-convention macros); the status
tables are the headers' tables row by row; every status the page cites is
in one of them.

Usage: check_api_reference.py [--self-test] PAGE KIT_QARNITH_H MORVANE_H DBNSAMPLE_H
"""
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from status_tables import header_rows  # noqa: E402

PROTOTYPE = re.compile(r"QARNITH_API QarnithResult QARNITH_CALL (\w+)\(([^)]*)\);")
# Table heading, the header's macro, which of the headers.
TABLES = [
    ("### Statuses of the library", "QARNITH_STATUSES", 0),
    ("### Statuses of the services component", "MORVANE_STATUSES", 1),
    ("### Statuses of the sample component", "DBNSAMPLE_STATUSES", 2),
]


def plain(text):
    return " ".join(text.replace("( ", "(").split())


def header_prototypes(header):
    return [(name, plain("QarnithResult %s(%s);" % (name, params))) for name, params in PROTOTYPE.findall(header)]


def page_sections(page):
    """(name, the first C block of its section) of each "### `NAME`"."""
    found = []
    parts = re.split(r"^### `(\w+)`\n", page, flags=re.M)
    for name, body in zip(parts[1::2], parts[2::2]):
        body = re.split(r"^#", body, flags=re.M)[0]
        block = re.search(r"^```c\n(.*?)^```$", body, re.M | re.S)
        found.append((name, plain(block.group(1)) if block else None))
    return found


def table_rows(page, heading):
    lines = page.splitlines()
    if heading not in lines:
        return None
    rows = []
    for line in lines[lines.index(heading) + 1:]:
        if line.startswith("#"):
            break
        cells = [c.strip().replace("`", "") for c in line.strip().strip("|").split("|")]
        if line.startswith("|") and cells[0].isdigit():
            rows.append(tuple(cells))
    return rows


def problems(page, headers):
    found = []
    want = header_prototypes(headers[0])
    if len(want) != 15:
        found.append("the kit's qarnith.h writes out %d prototypes, not the list's fifteen" % len(want))
    have = page_sections(page)
    if [n for n, _ in have] != [n for n, _ in want]:
        found.append("the functions' sections are %s, the list's functions %s" % ([n for n, _ in have], [n for n, _ in want]))
    sections = dict(have)
    for name, prototype in want:
        if name in sections and sections[name] != prototype:
            found.append("%s: the page's prototype is %r, the header's %r" % (name, sections[name], prototype))
    known = set()
    for heading, macro, which in TABLES:
        rows = [(str(c), n, m) for c, n, m in header_rows(headers[which], macro)]
        known.update(int(c) for c, _, _ in rows)
        got = table_rows(page, heading)
        if got is None:
            found.append("no table %s" % heading)
        elif got != rows:
            extra = [r for r in got if r not in rows]
            lacking = [r for r in rows if r not in got]
            found.append("%s: not the header's table (lacks %s; has %s beside it)" % (heading, lacking, extra))
    cited = {int(c) for c in re.findall(r"(?<![\w.x-])(8\d{3}|65535)(?![\w.])", page)}
    for code in sorted(cited - known):
        found.append("the page cites %d, which no header's table holds" % code)
    return found


def self_test(page, headers):
    drop = re.search(r"^### `SQLRenameDatabase`\n.*?(?=^### )", page, re.M | re.S).group(0)
    cases = [
        ("the page as it is", page, False),
        ("a function's section left out", page.replace(drop, ""), True),
        ("a parameter's type changed", page.replace("SQLGetDatabaseNames(char *buffer, int32_t *size);",
                                                    "SQLGetDatabaseNames(char *buffer, int *size);"), True),
        ("a status row left out", re.sub(r"^\| 8204 .*\n", "", page, flags=re.M), True),
        ("a library status left out", re.sub(r"^\| 8033 .*\n", "", page, flags=re.M), True),
        ("a meaning changed", page.replace("| not enough memory |", "| out of memory |", 1), True),
        ("a status cited that no table holds", page.replace("Returns 0 when renamed;", "Returns 0 when renamed; 8299,"), True),
        ("a function the list lacks", page.replace("### `DBUStop`", "### `DBUStart`\n\nx\n\n```c\nQarnithResult DBUStart(void);\n```\n\n### `DBUStop`"), True),
    ]
    failures = 0
    for what, text, faulty in cases:
        got = problems(text, headers)
        if bool(got) != faulty or (faulty and text == page):
            failures += 1
            print("FAIL: %s: %d problems reported" % (what, len(got)))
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
