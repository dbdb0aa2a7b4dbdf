"""Every file a header of the kit includes or names is in the kit: a
quoted #include is another of its headers, a name ending in .h is one of
its headers, a path with a folder (docs/x.md, components/x.h) is a file of
the kit's tree. Standard headers (<...>) are the compiler's.

Usage: header_references.py KIT [--self-test]
"""
import os
import re
import sys

NAME = re.compile(r"(?<![\w/.<-])((?:[\w.-]+/)*[\w.-]+\.(?:h|md|cmake|def|lib|a|dll))\b")


def references(text):
    """The files a header names: quoted includes and names in its text."""
    text = re.sub(r"#\s*include\s*<[^>]*>", "", text)
    return sorted(set(NAME.findall(text)))


def problems(kit, headers):
    found = []
    for header, text in headers:
        for name in references(text):
            place = os.path.join(kit, name) if "/" in name else None
            if place is None:
                place = os.path.join(kit, "include", name) if name.endswith(".h") else None
            if place is None:
                continue
            if not os.path.isfile(place):
                found.append("%s names %s, which the kit does not hold" % (header, name))
    return found


def main():
    kit = sys.argv[1]
    folder = os.path.join(kit, "include")
    headers = [(n, open(os.path.join(folder, n), encoding="utf-8").read()) for n in sorted(os.listdir(folder))]
    if "--self-test" in sys.argv:
        cases = [("as they are", headers, False),
                 ("a pointer into the source tree", [("x.h", "/* see components/store/name_store.h */")], True),
                 ("an include the kit lacks", [("x.h", '#include "services_functions.h"\n')], True),
                 ("a standard header", [("x.h", "#include <stdint.h>\n")], False)]
        failures = 0
        for what, given, faulty in cases:
            got = problems(kit, given)
            print("%s: %s: %s" % ("ok" if bool(got) == faulty else "FAIL", what, got or "nothing"))
            failures += bool(got) != faulty
        return 1 if failures else 0
    found = problems(kit, headers)
    for line in found:
        print("FAIL: " + line)
    for header, text in headers:
        print("ok: %s names %s" % (header, ", ".join(references(text)) or "nothing"))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
