"""The build's check of qarnith.def against the function list: the real
pair agrees, and each kind of drift between them is caught and named.

Usage: check_def_test.py --checker check_def.py --rows ROWS --def DEF
"""
import argparse
import importlib
import os
import sys

sys.dont_write_bytecode = True

# (what drifts, text replaced, replacement, in "def" or "rows", a fragment
# the check must print). A replacement that is itself in the text changes
# places with the replaced text.
CASES = [
    ("an ordinal", "SQLGetDatabaseNames@8 @55", "SQLGetDatabaseNames@8 @54", "def",
     "SQLGetDatabaseNames@8 is SQLGetDatabaseNames@8 @54, not SQLGetDatabaseNames@8 @55"),
    ("a decorated name", "_SQLGetDatabaseNames@8 =", "_SQLGetDatabaseNames@12 =", "def",
     "_SQLGetDatabaseNames@8 (ordinal 7) is missing"),
    ("an alias target", "DBUStop = DBUStop@4 @48", "DBUStop = DBUGetVersion@20 @48", "def",
     "DBUStop is DBUGetVersion@20 @48, not DBUStop@4 @48"),
    ("a missing line", "    SQLRenameDatabase@8 = SQLRenameDatabase@8 @59\n", "", "def",
     "SQLRenameDatabase@8 (ordinal 59) is missing"),
    ("an extra name", "    DBUStop@4 = DBUStop@4 @64\n",
     "    DBUStop@4 = DBUStop@4 @64\n    DBUStart = DBUStop@4 @65\n", "def", "DBUStart is not a name of the list"),
    ("the library name", 'LIBRARY "qarnith.dll"', 'LIBRARY "qarnith2.dll"', "def", "LIBRARY is 'qarnith2.dll'"),
    ("a row's bytes", "SQLGetDatabaseNames 8", "SQLGetDatabaseNames 12", "rows",
     "SQLGetDatabaseNames@12 (ordinal 7) is missing"),
    ("the rows' order", "qarnith_export_row SQLGetDatabaseNames 8", "qarnith_export_row SQLRenameDatabase 8", "rows",
     "_SQLGetDatabaseNames@8 is SQLGetDatabaseNames@8 @7, not SQLGetDatabaseNames@8 @11"),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--checker", required=True)
    parser.add_argument("--rows", required=True)
    parser.add_argument("--def", dest="definition", required=True)
    args = parser.parse_args()
    # The checker the build runs, imported from its own folder.
    sys.path.insert(0, os.path.dirname(os.path.abspath(args.checker)))
    check = importlib.import_module(os.path.splitext(os.path.basename(args.checker))[0])
    with open(args.rows, encoding="ascii") as f:
        rows = f.read()
    with open(args.definition, encoding="ascii") as f:
        definition = f.read()

    failures = []
    bad = check.compare(rows, definition)
    if bad:
        failures.append("the real pair disagrees: %s" % bad)
    for what, old, new, where, fragment in CASES:
        texts = {"rows": rows, "def": definition}
        if old not in texts[where]:
            failures.append("%s: %r is not in the %s" % (what, old, where))
            continue
        if new and new in texts[where]:
            texts[where] = texts[where].replace(old, "\0").replace(new, old).replace("\0", new)
        else:
            texts[where] = texts[where].replace(old, new, 1)
        bad = check.compare(texts["rows"], texts["def"])
        if not any(fragment in line for line in bad):
            failures.append("%s: not caught as %r (the check said %s)" % (what, fragment, bad))
    for line in failures:
        print("FAIL " + line)
    print("%d cases, %d failed" % (len(CASES) + 1, len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
