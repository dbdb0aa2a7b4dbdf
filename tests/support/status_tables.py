"""The status tables the headers keep: X(code, Name, "meaning") rows under
one #define."""
import re

ROW = re.compile(r'X\((\d+),\s*(\w+),\s*"((?:[^"\\]|\\.)*)"\)')


def header_rows(text, macro):
    """(code, name, meaning) of each row of `macro`'s table, in order."""
    start = text.index("#define %s(X)" % macro)
    end = text.find("\n\n", start)
    return [(int(c), n, re.sub(r"\\(.)", r"\1", m)) for c, n, m in ROW.findall(text[start:end])]
