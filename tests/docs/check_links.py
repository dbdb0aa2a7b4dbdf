"""Every link of the README and the guides leads to a file that exists
beside them, and every #anchor to a heading of that file: in the source
tree and in an installed or unpacked kit alike.

Usage: check_links.py FOLDER...     (each holds README.md and docs/)
       check_links.py --self-test   (the check reports a broken link and a
                                     broken anchor, and passes a sound page)
"""
import os
import re
import sys
import tempfile

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")


def slug(heading):
    """The anchor a heading gets: lower case, punctuation dropped, spaces
    turned into hyphens."""
    text = heading.strip().lower().replace("`", "")
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def prose_lines(path):
    """The lines outside code blocks (fenced, or indented four spaces)."""
    fenced = False
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        if line.startswith("```"):
            fenced = not fenced
            continue
        if fenced or line.startswith("    "):
            continue
        yield number, line


def anchors(path):
    return {slug(line.lstrip("#")) for _, line in prose_lines(path) if line.startswith("#")}


def pages(folder):
    found = [os.path.join(folder, "README.md")]
    docs = os.path.join(folder, "docs")
    if os.path.isdir(docs):
        found += sorted(os.path.join(docs, n) for n in os.listdir(docs) if n.endswith(".md"))
    return found


def broken_links(folder):
    errors = []
    for page in pages(folder):
        if not os.path.isfile(page):
            errors.append("%s: missing" % page)
            continue
        for number, line in prose_lines(page):
            for target in LINK.findall(line):
                if re.match(r"[a-z]+:", target):
                    continue
                file_part, _, anchor = target.partition("#")
                linked = os.path.normpath(os.path.join(os.path.dirname(page), file_part)) if file_part else page
                where = "%s:%d: %s" % (os.path.relpath(page, folder), number, target)
                if not os.path.exists(linked):
                    errors.append("%s: no file %s" % (where, os.path.relpath(linked, folder)))
                elif anchor and (not linked.endswith(".md") or anchor not in anchors(linked)):
                    errors.append("%s: no heading #%s there" % (where, anchor))
    return errors


def self_test():
    with tempfile.TemporaryDirectory() as folder:
        os.mkdir(os.path.join(folder, "docs"))
        with open(os.path.join(folder, "docs", "guide.md"), "w") as f:
            f.write("# Guide\n\n## Where `files` live, and why\n\n    [in code](nowhere.md)\n")
        cases = [
            ("a sound page", "[g](docs/guide.md#where-files-live-and-why) [top](#readme)\n# Readme\n", 0),
            ("a missing file", "[x](docs/missing.md)\n", 1),
            ("a missing anchor", "[x](docs/guide.md#where-files-live)\n", 1),
            ("a missing image", "![chart](docs/chart.svg)\n", 1),
        ]
        failures = 0
        for what, readme, wanted in cases:
            with open(os.path.join(folder, "README.md"), "w") as f:
                f.write(readme)
            got = len(broken_links(folder))
            if got != wanted:
                failures += 1
                print("FAIL: %s: %d broken links reported, wanted %d" % (what, got, wanted))
            else:
                print("ok: %s" % what)
        return failures


def main():
    if sys.argv[1:] == ["--self-test"]:
        return 1 if self_test() else 0
    errors = []
    for folder in sys.argv[1:]:
        errors += broken_links(folder)
    for e in errors:
        print("FAIL: " + e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
