"""Checks of the built qarnith.dll as a file: its image and hardening, its
export directory, its version resource and its identification string.

Usage: pe_checks.py DLL --epoch SECONDS [--group GROUP ...]
Each group prints what it found wrong; the exit status is 1 if anything was.
"""
import argparse
import calendar
import re
import struct
import sys
import time

import pefile

# Entry points in export order, with the bytes of their arguments.
ENTRY_POINTS = [
    ("DLLMain", 12),
    ("SQLAddDatabaseName", 24),
    ("SQLDropDatabaseName", 4),
    ("SQLGetCountDatabaseNames", 4),
    ("SQLGetCountRemoteDatabaseNames", 4),
    ("SQLGetDatabaseInfo", 24),
    ("SQLGetDatabaseNames", 8),
    ("SQLGetHostbyDBName", 16),
    ("SQLGetRemoteDatabaseNames", 8),
    ("SQLModifyDatabaseInfo", 24),
    ("SQLRenameDatabase", 8),
    ("SQLUnloadDBNames", 4),
    ("DBUGetInfo", 28),
    ("DBUSetInfo", 20),
    ("DBUGetVersion", 20),
    ("DBUStop", 4),
]

# The four export forms of an entry point, by ordinal offset from its place.
EXPORT_FORMS = [
    (0, "_{name}@{size}"),
    (16, "_{name}"),
    (32, "{name}"),
    (48, "{name}@{size}"),
]

# Only the system's own DLLs: a MinGW runtime DLL (libgcc, libstdc++,
# libwinpthread, libssp) would have to ship beside the library.
ALLOWED_IMPORTS = {"kernel32.dll", "user32.dll", "msvcrt.dll"}

VERSION = (8, 0, 114, 0)
STRING_TABLE = "040904E4"
# None: the value is the maker's own choice, but it must be there.
VERSION_STRINGS = {
    "CompanyName": "Tessaly Software Inc.",
    "FileDescription": "Database Names Interface Glue DLL",
    "FileVersion": "8.00.114.000",
    "InternalName": "qarnith",
    "LegalCopyright": None,
    "OriginalFilename": "qarnith.dll",
    "ProductName": None,
    "ProductVersion": "8.00.114.000",
}
TRANSLATION = (0x0409, 0x04E4)

MARKER = b"@(#)"
# Keyed fields after the marker, in order; None: any non-empty value.
IDENT_FIELDS = [
    ("producer", "Tessaly Software, Inc."),
    ("platform", "w3"),
    ("type", "dbn"),
    ("level", "22"),
    ("revision", "7"),
    ("site", None),
    ("build", "114"),
    ("timestamp", None),
    ("desc", "Database Names Glue DLL"),
]

RT_VERSION = 16
VS_VERSION_INFO = 1


def load(path):
    with open(path, "rb") as f:
        data = f.read()
    return data, pefile.PE(data=data)


# --- image and hardening ----------------------------------------------------

def check_image(data, pe, epoch):
    bad = []
    fh, oh = pe.FILE_HEADER, pe.OPTIONAL_HEADER
    if fh.Machine != pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"]:
        bad.append("machine is 0x%x, not i386" % fh.Machine)
    if oh.Magic != pefile.OPTIONAL_HEADER_MAGIC_PE:
        bad.append("optional header magic 0x%x, not PE32" % oh.Magic)
    for flag in ("IMAGE_FILE_DLL", "IMAGE_FILE_EXECUTABLE_IMAGE"):
        if not fh.Characteristics & pefile.IMAGE_CHARACTERISTICS[flag]:
            bad.append("file characteristics lack %s" % flag)
    if fh.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_RELOCS_STRIPPED"]:
        bad.append("relocations are marked stripped")

    imported = [e.dll.decode("ascii", "replace") for e in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    delayed = [e.dll.decode("ascii", "replace") for e in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])]
    foreign = [n for n in imported + delayed if n.lower() not in ALLOWED_IMPORTS]
    if foreign:
        bad.append("imports from non-system DLLs: %s" % ", ".join(foreign))
    if "kernel32.dll" not in (n.lower() for n in imported):
        bad.append("no imports from KERNEL32.dll (found %s)" % imported)

    dc = oh.DllCharacteristics
    for flag in ("IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE", "IMAGE_DLLCHARACTERISTICS_NX_COMPAT"):
        if not dc & pefile.DLL_CHARACTERISTICS[flag]:
            bad.append("DllCharacteristics 0x%04x lacks %s" % (dc, flag))

    reloc = oh.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    blocks = getattr(pe, "DIRECTORY_ENTRY_BASERELOC", [])
    if reloc.Size == 0 or not any(b.entries for b in blocks):
        bad.append("no base relocation table")

    write = pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_WRITE"]
    execute = pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_EXECUTE"]
    for s in pe.sections:
        if s.Characteristics & write and s.Characteristics & execute:
            bad.append("section %s is both writable and executable" % section_name(s))
    return bad


def section_name(s):
    return s.Name.rstrip(b"\0").decode("ascii", "replace")


# --- export directory -------------------------------------------------------

def expected_exports():
    names = {}
    for place, (name, size) in enumerate(ENTRY_POINTS, start=1):
        for offset, form in EXPORT_FORMS:
            names[form.format(name=name, size=size)] = place + offset
    return names


def check_exports(data, pe, epoch):
    bad = []
    exp = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    if exp is None:
        return ["no export directory"]
    if exp.name != b"qarnith.dll":
        bad.append("export directory names the library %r" % exp.name)
    if exp.struct.Base != 1:
        bad.append("ordinal base %d, not 1" % exp.struct.Base)
    if exp.struct.NumberOfNames != 64 or exp.struct.NumberOfFunctions != 64:
        bad.append("%d names and %d ordinals, not 64 and 64"
                   % (exp.struct.NumberOfNames, exp.struct.NumberOfFunctions))

    found = {}
    for sym in exp.symbols:
        if sym.forwarder is not None:
            bad.append("ordinal %d is forwarded to %r" % (sym.ordinal, sym.forwarder))
        if sym.name is None:
            bad.append("ordinal %d has no name" % sym.ordinal)
            continue
        found[sym.name.decode("ascii", "replace")] = (sym.ordinal, sym.address)

    want = expected_exports()
    for name, ordinal in want.items():
        if name not in found:
            bad.append("%s is not exported" % name)
        elif found[name][0] != ordinal:
            bad.append("%s has ordinal %d, not %d" % (name, found[name][0], ordinal))
    for name in sorted(set(found) - set(want)):
        bad.append("unexpected export %s (ordinal %d)" % (name, found[name][0]))

    code = [s for s in pe.sections
            if s.Characteristics & pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_EXECUTE"]]
    owner = {}
    for name, size in ENTRY_POINTS:
        forms = [f.format(name=name, size=size) for _, f in EXPORT_FORMS]
        addresses = {found[f][1] for f in forms if f in found}
        if len(addresses) > 1:
            bad.append("the names of %s lead to %d addresses: %s"
                       % (name, len(addresses), ", ".join("0x%x" % a for a in sorted(addresses))))
        for address in addresses:
            if not any(s.contains_rva(address) for s in code):
                bad.append("%s is exported at 0x%x, outside the code" % (name, address))
            if address in owner and owner[address] != name:
                bad.append("%s and %s share the address 0x%x" % (owner[address], name, address))
            owner.setdefault(address, name)

    # Which code the names reach: the function's own symbol, _Name@N.
    symbols = coff_symbols(data, pe)
    if not symbols:
        bad.append("no COFF symbol table to tell which function each export reaches")
        return bad
    for name, size in ENTRY_POINTS:
        symbol = "_%s@%d" % (name, size)
        address = found.get(symbol, (None, None))[1]
        if symbol not in symbols:
            bad.append("no function symbol %s" % symbol)
        elif address is not None and address != symbols[symbol]:
            bad.append("%s is exported at 0x%x, but the function %s is at 0x%x (%s)"
                       % (name, address, symbol, symbols[symbol],
                          ", ".join(k for k, v in symbols.items() if v == address) or "no symbol"))
    return bad


def coff_symbols(data, pe):
    """RVA of every external symbol in the image's COFF symbol table."""
    fh = pe.FILE_HEADER
    table, count = fh.PointerToSymbolTable, fh.NumberOfSymbols
    strings = table + 18 * count
    if not table or strings > len(data):
        return {}
    symbols = {}
    i = 0
    while i < count:
        raw, value, section, _, storage, aux = struct.unpack_from("<8sIhHBB", data, table + 18 * i)
        if raw[:4] == b"\0\0\0\0":
            at = strings + struct.unpack_from("<I", raw, 4)[0]
            raw = data[at:data.find(b"\0", at)]
        name = raw.rstrip(b"\0").decode("ascii", "replace")
        if storage == 2 and 0 < section <= len(pe.sections):  # external, in a section
            symbols[name] = pe.sections[section - 1].VirtualAddress + value
        i += 1 + aux
    return symbols


# --- version resource -------------------------------------------------------

def version_resources(pe):
    """(name id, language, sublanguage, data entry) of every version resource."""
    found = []
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for rtype in directory.entries if directory else []:
        if rtype.id != RT_VERSION:
            continue
        for rname in rtype.directory.entries:
            for rlang in rname.directory.entries:
                found.append((rname.id, rlang.data.lang, rlang.data.sublang, rlang.data.struct))
    return found


def parse_block(blob, offset, end, bad, path=""):
    """One version-information block and its children, checked for the layout
    that the system's version functions walk: lengths inside the parent,
    value and children each on a 4-byte boundary."""
    if offset + 6 > end:
        bad.append("%s: block header runs past its parent" % path)
        return None
    length, value_length, kind = struct.unpack_from("<HHH", blob, offset)
    stop = offset + length
    if length < 6 or stop > end:
        bad.append("%s: block length %d runs past its parent" % (path, length))
        return None
    key_end = offset + 6
    while key_end + 1 < stop and blob[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = blob[offset + 6:key_end].decode("utf-16-le", "replace")
    path = path + "/" + key
    if kind not in (0, 1):
        bad.append("%s: type %d is neither binary nor text" % (path, kind))
    value_at = align4(key_end + 2)
    value_end = value_at + (value_length * 2 if kind == 1 else value_length)
    if value_end > stop:
        bad.append("%s: value of %d runs past the block" % (path, value_length))
        return None
    block = {"key": key, "type": kind, "value_length": value_length,
             "value": blob[value_at:value_end], "children": [], "path": path}
    at = align4(value_end)
    while at < stop:
        child = parse_block(blob, at, stop, bad, path)
        if child is None:
            break
        block["children"].append(child)
        at = align4(at + struct.unpack_from("<H", blob, at)[0])
    return block


def align4(n):
    return (n + 3) & ~3


def only_child(block, key, bad):
    kids = [c for c in block["children"] if c["key"] == key]
    if len(block["children"]) != 1 or len(kids) != 1:
        bad.append("%s: children %s, wanted just %s"
                   % (block["path"], [c["key"] for c in block["children"]], key))
    return kids[0] if kids else None


def read_version(data, pe, bad):
    """The root block of the one version resource, or None."""
    found = version_resources(pe)
    if len(found) != 1:
        bad.append("%d version resources, wanted exactly one" % len(found))
        if not found:
            return None
    name_id, lang, sublang, entry = found[0]
    if name_id != VS_VERSION_INFO:
        bad.append("version resource has id %r, not %d" % (name_id, VS_VERSION_INFO))
    if (lang, sublang) != (0, 0):
        bad.append("version resource language 0x%04x, not neutral"
                   % (lang | (sublang << 10)))
    blob = pe.get_data(entry.OffsetToData, entry.Size)
    root = parse_block(blob, 0, len(blob), bad)
    if root is not None:
        length = struct.unpack_from("<H", blob, 0)[0]
        if not 0 <= entry.Size - length < 4:
            bad.append("resource holds %d bytes for a block of %d" % (entry.Size, length))
    return root


def fixed_info(root, bad):
    """The fixed part's fields as a dict, or None."""
    if root["key"] != "VS_VERSION_INFO" or root["type"] != 0 or root["value_length"] != 52:
        bad.append("root block %r, type %d, value %d bytes: not VS_VERSION_INFO with a fixed part"
                   % (root["key"], root["type"], root["value_length"]))
        return None
    names = ("signature", "struc_version", "file_ms", "file_ls", "product_ms", "product_ls",
             "flags_mask", "flags", "os", "type", "subtype", "date_ms", "date_ls")
    return dict(zip(names, struct.unpack("<13I", root["value"])))


def check_version(data, pe, epoch):
    bad = []
    root = read_version(data, pe, bad)
    if root is None:
        return bad
    fixed = fixed_info(root, bad)
    if fixed is not None:
        ms = (VERSION[0] << 16) | VERSION[1]
        ls = (VERSION[2] << 16) | VERSION[3]
        want = {"signature": 0xFEEF04BD, "struc_version": 0x00010000,
                "file_ms": ms, "file_ls": ls, "product_ms": ms, "product_ls": ls,
                "flags_mask": 0, "flags": 0, "os": 4, "type": 2, "subtype": 0,
                "date_ms": 0, "date_ls": epoch}
        for field, value in want.items():
            if fixed[field] != value:
                bad.append("fixed part %s is 0x%x, not 0x%x" % (field, fixed[field], value))

    keys = [c["key"] for c in root["children"]]
    if keys != ["StringFileInfo", "VarFileInfo"]:
        bad.append("version blocks %s, wanted StringFileInfo then VarFileInfo" % keys)
    by_key = {c["key"]: c for c in root["children"]}

    if "StringFileInfo" in by_key:
        table = only_child(by_key["StringFileInfo"], STRING_TABLE, bad)
        if table is not None:
            check_strings(table, bad)
    if "VarFileInfo" in by_key:
        var = only_child(by_key["VarFileInfo"], "Translation", bad)
        if var is not None:
            if var["type"] != 0 or var["value_length"] != 4:
                bad.append("Translation: type %d, %d bytes; wanted binary, 4 bytes"
                           % (var["type"], var["value_length"]))
            elif struct.unpack("<HH", var["value"]) != TRANSLATION:
                bad.append("Translation is 0x%04x/0x%04x, not 0x%04x/0x%04x"
                           % (struct.unpack("<HH", var["value"]) + TRANSLATION))
    return bad


def check_strings(table, bad):
    seen = {}
    for entry in table["children"]:
        key, raw = entry["key"], entry["value"]
        if key in seen:
            bad.append("string %s appears twice" % key)
        if entry["type"] != 1:
            bad.append("string %s is not marked as text" % key)
        text = raw.decode("utf-16-le", "replace")
        if not text.endswith("\0") or "\0" in text[:-1]:
            bad.append("string %s: value %r is not one NUL-terminated text of %d characters"
                       % (key, text, entry["value_length"]))
        seen[key] = text.rstrip("\0")
    for key in sorted(set(seen) - set(VERSION_STRINGS)):
        bad.append("unexpected string %s" % key)
    for key, value in VERSION_STRINGS.items():
        if key not in seen:
            bad.append("string %s is missing" % key)
        elif value is None and not seen[key]:
            bad.append("string %s is empty" % key)
        elif value is not None and seen[key] != value:
            bad.append("string %s is %r, not %r" % (key, seen[key], value))


def file_date(data, pe):
    """The version resource's file date, or None when it cannot be read."""
    bad = []
    root = read_version(data, pe, bad)
    fixed = fixed_info(root, bad) if root is not None else None
    if fixed is None:
        return None
    return (fixed["date_ms"] << 32) | fixed["date_ls"]


# --- identification string --------------------------------------------------

def crc16(data):
    """CRC-16/CCITT-FALSE (polynomial 0x1021, start 0xFFFF)."""
    crc = 0xFFFF
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021 if crc & 0x8000 else crc << 1) & 0xFFFF
    return crc


def find_identification(data, pe, bad):
    """The identification string's bytes up to its NUL, or None."""
    at = data.find(MARKER)
    if at < 0:
        bad.append("no %r in the file" % MARKER)
        return None
    again = data.find(MARKER, at + 1)
    if again >= 0:
        bad.append("%r occurs again at file offset 0x%x" % (MARKER, again))
    holder = [s for s in pe.sections
              if s.PointerToRawData <= at < s.PointerToRawData + s.SizeOfRawData]
    flags = pefile.SECTION_CHARACTERISTICS
    if len(holder) != 1 or not holder[0].Characteristics & flags["IMAGE_SCN_CNT_INITIALIZED_DATA"] \
            or holder[0].Characteristics & (flags["IMAGE_SCN_MEM_EXECUTE"] | flags["IMAGE_SCN_MEM_DISCARDABLE"]):
        bad.append("the string is not in the library's loaded data (section %s)"
                   % [section_name(s) for s in holder])
    end = data.find(b"\0", at)
    if end < 0:
        bad.append("the string has no terminating NUL")
        return None
    text = data[at:end]
    if any(b < 0x20 or b > 0x7E for b in text):
        bad.append("the string holds unprintable bytes before its NUL: %r" % text)
    return text


def check_identification(data, pe, epoch):
    bad = []
    raw = find_identification(data, pe, bad)
    if raw is None:
        return bad
    text = raw.decode("latin-1")
    fields = text.split(";")
    if len(fields) != 2 + len(IDENT_FIELDS):
        return bad + ["%d fields, not %d: %r" % (len(fields), 2 + len(IDENT_FIELDS), text)]
    if fields[0] != "@(#)":
        bad.append("first field %r is not the marker" % fields[0])

    values = {}
    for (key, value), field in zip(IDENT_FIELDS, fields[1:-1]):
        name, eq, got = field.partition("=")
        if name != key or not eq:
            bad.append("field %r where %s= belongs" % (field, key))
            continue
        values[key] = got
        if value is None and not got:
            bad.append("field %s is empty" % key)
        elif value is not None and got != value:
            bad.append("field %s is %r, not %r" % (key, got, value))

    stamp = values.get("timestamp", "")
    if not re.fullmatch(r"\d{14}Z", stamp):
        bad.append("timestamp %r is not YYYYMMDDhhmmssZ" % stamp)
    else:
        instant = calendar.timegm(time.strptime(stamp, "%Y%m%d%H%M%SZ"))
        if instant != epoch:
            bad.append("timestamp %s is %d, not the build time %d" % (stamp, instant, epoch))
        date = file_date(data, pe)
        if date != instant:
            bad.append("timestamp %s is %d, the version resource's file date %r"
                       % (stamp, instant, date))

    check = fields[-1]
    body = text[:-(len(check) + 1)]
    if not re.fullmatch(r"[0-9a-f]{4}", check):
        bad.append("last field %r is not four lowercase hex digits" % check)
    elif int(check, 16) != crc16(body.encode("latin-1")):
        bad.append("last field %s is not the CRC-16 %04x of the text before it"
                   % (check, crc16(body.encode("latin-1"))))
    return bad


GROUPS = {
    "image": check_image,
    "exports": check_exports,
    "version": check_version,
    "identification": check_identification,
}


def run(path, epoch, groups):
    """Runs the groups on one file; returns the problems, each with its group."""
    data, pe = load(path)
    return ["%s: %s" % (g, problem) for g in groups for problem in GROUPS[g](data, pe, epoch)]


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("dll")
    parser.add_argument("--epoch", type=int, required=True, help="the build time it was built with")
    parser.add_argument("--group", action="append", choices=sorted(GROUPS))
    args = parser.parse_args()
    groups = args.group or list(GROUPS)
    problems = run(args.dll, args.epoch, groups)
    for p in problems:
        print("FAIL", p)
    if not problems:
        print("ok: %s of %s" % (", ".join(groups), args.dll))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
