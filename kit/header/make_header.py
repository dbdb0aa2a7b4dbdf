"""Writes the kit's qarnith.h: the tree's header with its prototypes, which
the tree declares by expanding the function list, written out in plain C,
each under the one-line summary the API reference gives the function.

Usage: make_header.py --source QARNITH_H --rows ROWS --reference PAGE --output FILE
ROWS is prototype_rows.c preprocessed. Fails, writing nothing, when the
source lacks the expansion, or the page lacks a function's summary.
"""
import argparse
import re
import sys

EXPANSION = re.compile(
    r"^/\* The fifteen functions, declared[^*]*(?:\*(?!/)[^*]*)*\*/\n"
    r"^#define QARNITH_PROTOTYPE\(.*\n^DBNAMES_FUNCTIONS\(QARNITH_PROTOTYPE\)\n^#undef QARNITH_PROTOTYPE\n", re.M)
WIDTH = 100


def rows(text):
    """(name, [parameter, ...]) per row, in the list's order."""
    found = []
    for chunk in text.split("qarnith_prototype")[1:]:
        match = re.match(r"\s*(\w+)\s*\((.*?)\)\s*$", chunk.strip() + "\n", re.S)
        if not match:
            sys.exit("make_header: cannot read the row %r" % chunk.strip())
        params = [" ".join(p.split()) for p in match.group(2).split(",")]
        found.append((match.group(1), params))
    return found


def summaries(page):
    """The first line after each "### `NAME`" heading of the page."""
    found = {}
    lines = page.splitlines()
    for i, line in enumerate(lines):
        match = re.match(r"^### `(\w+)`$", line)
        if match:
            rest = [l for l in lines[i + 1:i + 4] if l.strip()]
            if rest and not rest[0].startswith(("#", "```", "|")):
                found[match.group(1)] = rest[0].strip()
    return found


def prototype(name, params):
    head = "QARNITH_API QarnithResult QARNITH_CALL %s(" % name
    one = head + ", ".join(params) + ");"
    if len(one) <= WIDTH:
        return one
    lines, line = [], head
    for i, param in enumerate(params):
        piece = param + (");" if i == len(params) - 1 else ",")
        if len(line) + len(piece) + 1 > WIDTH and line.strip():
            lines.append(line.rstrip())
            line = "    "
        line += piece + " "
    lines.append(line.rstrip())
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--source", "--rows", "--reference", "--output"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    source = open(args.source, encoding="utf-8").read()
    if len(EXPANSION.findall(source)) != 1:
        sys.exit("make_header: %s does not declare the functions by one expansion of the list" % args.source)
    table = rows(open(args.rows, encoding="utf-8").read())
    if len(table) != len({name for name, _ in table}) or not table:
        sys.exit("make_header: the list's rows are empty or repeat a name")
    said = summaries(open(args.reference, encoding="utf-8").read())
    missing = [name for name, _ in table if name not in said]
    if missing:
        sys.exit("make_header: %s gives no one-line summary for %s" % (args.reference, ", ".join(missing)))
    comment = {name: said[name].replace("`", "") for name, _ in table}
    broken = [name for name, text in comment.items() if "*/" in text]
    if broken:
        sys.exit("make_header: the summary of %s would end its comment" % ", ".join(broken))
    written = "/* The fifteen functions, written out from their list (dbnames_functions.h). */\n\n" + "\n".join("/* %s */\n%s\n" % (comment[name], prototype(name, params)) for name, params in table)
    out = EXPANSION.sub(lambda _: written, source)
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(out)


if __name__ == "__main__":
    main()
