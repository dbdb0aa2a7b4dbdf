#!/usr/bin/python3
"""Writes the seed inputs of the fuzz targets from the project's own
material: the library's message formats, the built DLLs of a build tree,
the stores and rules the tests use. The seeds are committed under
fuzz/corpus/TARGET/seed-*; run this again when that material changes.

Usage: seeds.py BUILD_DIR [TARGET...]     (default: every target here)
"""
import os
import re
import struct
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def write(target, name, data):
    folder = os.path.join(ROOT, "fuzz", "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)


def message_formats():
    """Every format the library reports a failure with."""
    found = []
    for folder in ("loader", "services", "interface"):
        for name in sorted(os.listdir(os.path.join(ROOT, folder))):
            if not name.endswith(".cpp"):
                continue
            text = open(os.path.join(ROOT, folder, name), encoding="utf-8").read()
            for call in re.finditer(r"ReportFailure\(\s*\w+,\s*[\w.]+,\s*((?:\"(?:[^\"\\]|\\.)*\"\s*)+)", text):
                parts = re.findall(r"\"((?:[^\"\\]|\\.)*)\"", call.group(1))
                found.append("".join(parts).encode().decode("unicode_escape"))
    return found


def format_seeds(build):
    """A format, then its arguments: the interface's name, a status, the
    outside strings a report carries (a path, a rule, a symbol)."""
    texts = [b"DBNamesIfc", b"C:\\Program Files\\Tessaly\\dbnsample.dll",
             b"lib:///dbn*.dll;platform=w3;type=dbn;version=1.0..2.ff", b"_SQLGetDatabaseNames@8"]
    numbers = [b"%d" % n for n in (8020, -1, -2147483648, 2147483647, 65535)]
    for i, fmt in enumerate(message_formats()):
        args = []
        t = n = i
        for directive in re.findall(r"%(?:s|ld)", fmt):
            if directive == "%s":
                args.append(texts[t % len(texts)])
                t += 1
            else:
                args.append(numbers[n % len(numbers)])
                n += 1
        for size in (1028, 40):
            write("format", "%d-%d" % (i, size), struct.pack("<H", size - 1) + b"\0".join([fmt.encode()] + args))
    # A null string, a lone '%' and the directives the formatter does not know.
    write("format", "null-and-unknown", struct.pack("<H", 63) + b"[%s] 100%% %d %l %ld %\0\x01\0-5")


def store_seeds(build):
    """The store the demo's session leaves (tools/demo.sh), and stores the
    tests and a hand editor make: every name's limits, both line ends, any
    order, a second spelling of a name, a cut file, a wrong count."""
    demo = os.path.join(build, "demo", "dbnames.txt")
    if os.path.isfile(demo):
        write("store", "demo", open(demo, "rb").read())
    head, rows = b"# dbnames store 1\r\n", []

    def store(name, lines, count=None, end=b"\r\n"):
        body = head.replace(b"\r\n", end) + b"".join(l + end for l in lines)
        body += b"# end %d" % (len(lines) if count is None else count) + end
        write("store", name, body)

    longest = b"N" * 32 + b"\tremote\t" + b"h" * 255 + b"\t" + b"i" * 1023
    store("empty", [])
    store("limits", [b"A\tlocal\t\t", b"b_-.$9\tlocal\tdb1.example\tSales, per region", longest])
    store("code-page", [b"CAFE\tlocal\tserveur\tCaf\xe9 \x80 5"])
    store("lf-only", [b"A\tlocal\th\t", b"B\tremote\th\tx"], end=b"\n")
    store("by-hand-order", [b"zeta\tlocal\th\t", b"Alpha\tremote\th\t", b"mid\tlocal\th\t"])
    store("twice", [b"Sales\tlocal\th\t", b"Other\tlocal\th\t", b"SALES\tremote\th\t"])
    store("wrong-count", [b"A\tlocal\th\t"], count=2)
    store("bad-location", [b"A\tlocal\th\t", b"B\tsomewhere\th\t"])
    write("store", "cut", head + b"A\tlocal\th\t\r\nB\tlo")
    write("store", "empty-file", b"")


# Real DLLs of the build tree, stripped as they ship: the library, the
# candidates the locator's tests lay out (of each verdict), a DLL without an
# identification string and one of the installer's.
IMAGE_FILES = [
    ("qarnith", "ship/bin/qarnith.dll"),
    ("inrange", "tests/run/e2e/candidates/inrange.dll"),
    ("otherplatform", "tests/run/apps/fixtures/otherplatform.dll"),
    ("noidentification", "tests/run/apps/fixtures/noidentification.dll"),
    ("fixture-state", "tests/run/bin/fxstate.dll"),
    ("path-action", "packaging/pathaction.dll"),
]


def image_seeds(build):
    """Each file behind the target's four bytes: the block size (the
    locator's own, and a few that put block edges inside the headers and the
    strings) and no failing read, or one that fails inside the headers."""
    import subprocess
    import tempfile
    for i, (name, path) in enumerate(IMAGE_FILES):
        with tempfile.TemporaryDirectory() as folder:
            stripped = os.path.join(folder, "x.dll")
            subprocess.run(["i686-w64-mingw32-strip", "-o", stripped, os.path.join(build, path)], check=True)
            data = open(stripped, "rb").read()
        block = (0, 4096, 1000, 64, 0, 333)[i % 6]
        write("image", name, struct.pack("<HH", block, 0) + data)
    write("image", "fails-in-headers", struct.pack("<HH", 512, 0x90) + data)
    edge_seeds()


def pe_image(sections, nt_at=0x80):
    """A PE32 i386 DLL whose sizes agree, for the reader alone: each section
    (flags, raw offset, bytes) on pages of its own in memory."""
    page, table = 0x1000, nt_at + 248
    headers = table + 40 * len(sections)
    size = max([headers] + [at + len(data) for _, at, data in sections])
    image = bytearray(size)
    struct.pack_into("<H", image, 0, 0x5a4d)
    struct.pack_into("<I", image, 0x3c, nt_at)
    va = (headers + page - 1) // page * page
    for i, (flags, at, data) in enumerate(sections):
        struct.pack_into("<8sIIIIIIHHI", image, table + 40 * i, b".data", len(data), va, len(data), at, 0, 0, 0, 0,
                         flags)
        image[at:at + len(data)] = data
        va += (len(data) + page - 1) // page * page
    struct.pack_into("<IHHIIIHH", image, nt_at, 0x4550, 0x14c, len(sections), 0, 0, 0, 224, 0x2102)
    optional = nt_at + 24
    struct.pack_into("<H", image, optional, 0x10b)
    struct.pack_into("<II", image, optional + 32, page, 0x200)
    struct.pack_into("<II", image, optional + 56, va, headers)
    struct.pack_into("<I", image, optional + 92, 16)
    return bytes(image)


def filler(size):
    """Bytes that hold no marker, a NUL every seventh."""
    return bytearray(0 if i % 7 == 0 else 0x78 for i in range(size))


def edge_seeds():
    """Identification strings at the block edges the target reads in: the
    data starts at 0x400 in a file whose first block begins at 0, so a
    block of B bytes ends at offset B, and a marker within the last 1023
    bytes before an edge is decided in the next block from what was
    carried. Strings of lengths up to the limit start on and around the
    first carried byte and the last one decided in place, for a few block
    sizes; others run into a section's end, whole or not."""
    data_flags = 0xC0000040
    at = 0x400
    for block in (1536, 2048, 4096):
        for length in (40, 1000, 1015, 1022, 1023):
            body = b"@(#);platform=w3;type=DIF;version=1.100;desc="
            text = (body + b"d" * max(0, length - len(body)))[:length]
            for shift in (-1025, -1024, -1023, -1022, -1021, -length, -length + 1):
                start = block + shift
                if start < at + 1:
                    continue
                data = filler(2 * block + 2048)
                data[start - at:start - at + length + 1] = text + b"\0"
                image = pe_image([(data_flags, at, bytes(data))])
                write("image", "edge-%d-%d-%d" % (block, length, -shift), struct.pack("<HH", block, 0) + image)
    # Cut by the section's end, into the next section or not at all.
    for length in (30, 1023):
        text = (b"@(#);platform=w3;type=DIF;version=1.10" + b"0" * length)[:max(length, 38)]
        first = filler(4096)
        first[4096 - len(text):] = text
        second = filler(4096)
        second[0:2] = b"0\0"
        image = pe_image([(data_flags, at, bytes(first)), (data_flags, at + 4096, bytes(second))])
        write("image", "cut-by-section-%d" % len(text), struct.pack("<HH", 1000, 0) + image)


def verdict_cache_seeds(build):
    """Caches as the locator writes them (verdict_cache_parse.cpp's layout,
    written again here): none, one entry of each result, a path outside
    ASCII, the longest string; and one of another reader's version."""
    def cache(entries, reader=2):
        out = b"MVLOCATE" + struct.pack("<III", 1, reader, len(entries))
        for path, size, written, created, result, text in entries:
            units = path.encode("utf-16-le")
            out += struct.pack("<H", len(units) // 2) + units + struct.pack("<QQQBH", size, written, created, result,
                                                                             len(text)) + text
        digest = 14695981039346656037
        for b in out:
            digest = ((digest ^ b) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
        return out + struct.pack("<Q", digest)
    stamp = 0x01DB5A0000000000
    each = [("C:\\app\\d%04d.dll" % r, 4096 * r, stamp + r, stamp, r, b"") for r in (1, 2, 4, 5, 6)]
    each.append(("C:\\app\\x.dll", 65536, stamp, stamp, 3, b"@(#);platform=w3;type=XYZ;version=1.20"))
    write("verdict_cache", "empty", cache([]))
    write("verdict_cache", "each-result", cache(each))
    write("verdict_cache", "wide-path", cache([("D:\\\u03a9\\\u540d.dll", 1, 2, 3, 1, b"")]))
    write("verdict_cache", "longest-string",
          cache([("C:\\a.dll", 9, 9, 9, 3, b"@(#);type=DIF;desc=" + b"d" * (1023 - 19))]))
    write("verdict_cache", "other-reader", cache(each, reader=1))


def tree_rules():
    """Every binding rule the sources, tests and guides write out whole."""
    found = set()
    for top in ("components", "interface", "loader", "apps", "tests", "docs", "include"):
        for folder, _, names in os.walk(os.path.join(ROOT, top)):
            for name in names:
                if name.endswith((".cpp", ".h", ".py", ".md")):
                    text = open(os.path.join(folder, name), encoding="utf-8", errors="replace").read()
                    found.update(re.findall(r"lib://[^\"`\s]*", text))
    return sorted(found)


def built_identifications(build):
    """The identification strings of the build's own DLLs, as the fuzz
    build's inspect_files reads them."""
    import subprocess
    paths = [os.path.join(build, p) for _, p in IMAGE_FILES] + [os.path.join(build, "app", n) for n in
                                                                  ("morvane.dll", "dbnsample.dll")]
    program = os.path.join(build, "fuzz", "inspect_files")
    out = subprocess.run([program] + paths, check=True, capture_output=True, text=True).stdout
    return sorted({bytes.fromhex(line.split("\t")[1]) for line in out.splitlines() if line.startswith("identified")})


def rule_seeds(build):
    """The tree's rules, each asked for one of its keys, against the
    identification strings of the build's DLLs."""
    strings = built_identifications(build)
    keys = [b"platform", b"TYPE", b"Version", b"missing"]
    for i, rule in enumerate(tree_rules()):
        write("rule", "%02d" % i, b"\0".join([rule.encode(), keys[i % len(keys)], strings[i % len(strings)]]))


def version_seeds(build):
    """The version values of the tree's rules against the versions the
    build's DLLs declare."""
    ranges = sorted({m for r in tree_rules() for m in re.findall(r"version=([^;]*)", r)})
    declared = sorted({m for s in built_identifications(build) for m in re.findall(rb"version=([^;]*)", s)})
    for i, r in enumerate(ranges):
        write("version", "%02d" % i, r.encode() + b"\0" + declared[i % len(declared)])


def pattern_seeds(build):
    """The tree's rule patterns against the names in the build's
    application folder and the locator tests' fixtures."""
    patterns = sorted({r.split(";")[0].rsplit("/", 1)[-1] for r in tree_rules()} - {""})
    names = sorted(set(os.listdir(os.path.join(build, "app"))) |
                   set(os.listdir(os.path.join(build, "tests", "run", "apps", "fixtures"))))
    for i, p in enumerate(patterns):
        chosen = names[i % len(names):][:4] + [p.upper().replace("*", "X").replace("?", "Y")]
        write("pattern", "%02d" % i, b"\0".join([p.encode()] + [n.encode("latin-1") for n in chosen]))


def search_list_seeds(build):
    """Folder lists as the tests and a Windows machine set them: absolute,
    quoted, relative, on the current drive, shares, empty entries."""
    lists = [
        r"C:\Program Files\Tessaly;C:\windows\system32;C:\windows",
        r'"C:\Program Files\Tessaly";;relative\dir;.;..\up',
        r"\\server\share\dbn;//server/share;\root;C:dir;C:/forward/slashes",
        r'"";";";"quoted;split";Z:\work\build\tests\run\apps\fixtures',
    ]
    for i, text in enumerate(lists):
        write("search_list", "%02d" % i, text.encode() + "\u00e9\u00c0".encode("latin-1"))


# Connection strings of the database store's tests and guide.
CONNECTION_STRINGS = [
    "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=1;Database=names;UID=app;PWD=plain-secret;",
    "Driver={PostgreSQL Unicode};Server = db7 ;PWD={a}}b;c};uid=app",
    "Driver={PostgreSQL Unicode};Server=db7;PWD=a;Password=b",
    "DSN=names;pwd=abc;UID=u",
    "Driver=/usr/lib/i386-linux-gnu/odbc/psqlodbca.so;Server=127.0.0.1;Port=54329;Database=names;Uid=qa;",
    "Driver={SQLite3};Database=/tmp/x.db",
]


def odbc_mask_seeds(build):
    """Each string as the target's attributes: a flags byte (braced, spaced,
    a spelling of PWD or Password) and key=value, the braces taken off."""
    for i, text in enumerate(CONNECTION_STRINGS):
        chunks, at = [], 0
        while at < len(text):
            key_end = text.find("=", at)
            key = text[at:key_end]
            rest = text[key_end + 1:]
            flags = 2 if key != key.strip() else 0
            value = rest.lstrip()
            if value.startswith("{"):
                close, j = None, 1
                while j < len(value):
                    if value[j] == "}" and value[j + 1:j + 2] == "}":
                        j += 2
                        continue
                    if value[j] == "}":
                        close = j
                        break
                    j += 1
                inner = value[1:close].replace("}}", "}")
                end = value.find(";", close)
                consumed = len(rest) - len(value) + (len(value) if end < 0 else end)
                flags |= 1
                value = inner
            else:
                end = rest.find(";")
                value = rest if end < 0 else rest[:end]
                consumed = len(rest) if end < 0 else end
            folded = key.strip().lower()
            flags |= 8 if folded == "pwd" else 16 if folded == "password" else 0
            # Bit 7 chooses a letter case only: set, so that no flags byte is a NUL.
            chunks.append(bytes([flags | 0x80]) + (key.strip() + "=" + value.strip()).encode())
            at = key_end + 1 + consumed + 1
        write("odbc_mask", "%02d" % i, b"\0".join(chunks))


def display_list_seeds(build):
    """Values of TSLY_DISP_LOAD_ERRS as the tests and users set it, each
    against a short code and an environment entry."""
    cases = [(b"DBN", b"DBN", b"TSLY_DISP_LOAD_ERRS=DBN"), (b"dbn;aif", b"AIF", b"tsly_disp_load_errs=dbn;aif"),
             (b"SCM,DBN", b"DBN", b"Tsly_Disp_Load_Errs="), (b"XDBNX", b"DBN", b"TSLY_DISP_LOAD_ERRSX=DBN"),
             (b"D B N", b"DBN", b"PATH=C:\\windows")]
    for i, parts in enumerate(cases):
        write("display_list", "%02d" % i, b"\0".join(parts))


def path_list_seeds(build):
    """The folder lists of the locator's seeds, as PATH values."""
    folder = os.path.join(ROOT, "fuzz", "corpus", "search_list")
    for name in sorted(os.listdir(folder)):
        data = open(os.path.join(folder, name), "rb").read()
        write("path_list", name[len("seed-"):], data.replace(b"\0", b""))


SEEDS = {
    "display_list": display_list_seeds,
    "path_list": path_list_seeds,
    "odbc_mask": odbc_mask_seeds,
    "pattern": pattern_seeds,
    "rule": rule_seeds,
    "search_list": search_list_seeds,
    "version": version_seeds,
    "image": image_seeds,
    "verdict_cache": verdict_cache_seeds,
    "format": format_seeds,
    "store": store_seeds,
}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    for target in sys.argv[2:] or sorted(SEEDS):
        SEEDS[target](build)


if __name__ == "__main__":
    main()
