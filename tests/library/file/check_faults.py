"""The file checks find the faults they are there for: each case patches a
copy of the built qarnith.dll in memory the way a wrong build would leave it,
and the check group it belongs to must pass on the file as built and report
the fault on the copy.

Usage: check_faults.py DLL --epoch SECONDS
"""
import argparse
import struct
import sys

import pefile

sys.dont_write_bytecode = True  # no cache beside the sources
import pe_checks  # noqa: E402


def utf16(text):
    return text.encode("utf-16-le")


def replace_once(data, old, new, start=0):
    at = data.find(old, start)
    assert at >= 0 and len(old) == len(new), old
    data[at:at + len(old)] = new


def put16(data, offset, value):
    struct.pack_into("<H", data, offset, value)


def put32(data, offset, value):
    struct.pack_into("<I", data, offset, value)


def version_entry(pe):
    for rtype in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if rtype.id == pe_checks.RT_VERSION:
            return rtype.directory.entries[0].directory.entries[0]
    raise AssertionError("no version resource to patch")


def version_at(pe):
    return pe.get_offset_from_rva(version_entry(pe).data.struct.OffsetToData)


def export_tables(pe):
    exp = pe.DIRECTORY_ENTRY_EXPORT.struct
    return (pe.get_offset_from_rva(exp.AddressOfFunctions),
            pe.get_offset_from_rva(exp.AddressOfNames),
            pe.get_offset_from_rva(exp.AddressOfNameOrdinals))


def name_index(pe, data, wanted):
    _, names, _ = export_tables(pe)
    for i in range(pe.DIRECTORY_ENTRY_EXPORT.struct.NumberOfNames):
        at = pe.get_offset_from_rva(struct.unpack_from("<I", data, names + 4 * i)[0])
        if data[at:data.index(b"\0", at)] == wanted:
            return i
    raise AssertionError(wanted)


# --- the faults ---------------------------------------------------------------

def no_nx(pe, data):
    at = pe.OPTIONAL_HEADER.get_field_absolute_offset("DllCharacteristics")
    put16(data, at, pe.OPTIONAL_HEADER.DllCharacteristics & ~0x0100)


def fixed_base(pe, data):
    at = pe.OPTIONAL_HEADER.get_field_absolute_offset("DllCharacteristics")
    put16(data, at, pe.OPTIONAL_HEADER.DllCharacteristics & ~0x0040)


def writable_code(pe, data):
    text = next(s for s in pe.sections if s.Name.startswith(b".text"))
    at = text.get_field_absolute_offset("Characteristics")
    put32(data, at, text.Characteristics | 0x80000000)


def no_relocations(pe, data):
    entry = pe.OPTIONAL_HEADER.DATA_DIRECTORY[5]
    put32(data, entry.get_field_absolute_offset("VirtualAddress"), 0)
    put32(data, entry.get_field_absolute_offset("Size"), 0)


def runtime_dll_import(pe, data):
    replace_once(data, b"msvcrt.dll\0", b"libssp.dll\0")


def library_renamed(pe, data):
    at = pe.get_offset_from_rva(pe.DIRECTORY_ENTRY_EXPORT.struct.Name)
    data[at:at + 11] = b"qarnitx.dll"


def ordinals_swapped(pe, data):
    _, _, ordinals = export_tables(pe)
    a = ordinals + 2 * name_index(pe, data, b"SQLRenameDatabase")
    b = ordinals + 2 * name_index(pe, data, b"SQLUnloadDBNames")
    data[a:a + 2], data[b:b + 2] = data[b:b + 2], data[a:a + 2]


def alias_elsewhere(pe, data):
    functions, _, _ = export_tables(pe)
    base = pe.DIRECTORY_ENTRY_EXPORT.struct.Base
    # _DLLMain (ordinal 17) made to lead to _SQLAddDatabaseName@24 (ordinal 2).
    data[functions + 4 * (17 - base):functions + 4 * (18 - base)] = \
        data[functions + 4 * (2 - base):functions + 4 * (3 - base)]


def entry_points_swapped(pe, data):
    # All four names of two entry points of the same argument size trade
    # places: each still has one address, and the addresses stay distinct.
    functions, _, _ = export_tables(pe)
    base = pe.DIRECTORY_ENTRY_EXPORT.struct.Base
    for offset in (0, 16, 32, 48):
        a = functions + 4 * (3 + offset - base)  # SQLDropDatabaseName
        b = functions + 4 * (4 + offset - base)  # SQLGetCountDatabaseNames
        data[a:a + 4], data[b:b + 4] = data[b:b + 4], data[a:a + 4]


def date_off_by_one(pe, data):
    at = version_at(pe) + 40 + 48  # header and key, then to dwFileDateLS
    put32(data, at, struct.unpack_from("<I", data, at)[0] + 1)


def version_in_english(pe, data):
    lang = version_entry(pe)
    put32(data, lang.struct.get_field_absolute_offset("Name"), 0x0409)


def file_type_application(pe, data):
    put32(data, version_at(pe) + 40 + 36, 1)  # dwFileType


def string_value_changed(pe, data):
    replace_once(data, utf16("Interface Glue"), utf16("Interface Gluf"), version_at(pe))


def string_length_short(pe, data):
    # wValueLength of InternalName one character short: its NUL falls outside.
    at = data.find(utf16("InternalName\0"), version_at(pe)) - 6
    put16(data, at + 2, struct.unpack_from("<H", data, at + 2)[0] - 1)


def translation_unicode(pe, data):
    at = data.find(utf16("Translation\0"), version_at(pe)) + len(utf16("Translation\0"))
    at = (at + 3) & ~3
    put16(data, at + 2, 0x04B0)


def crc_digit(pe, data):
    at = data.find(b"@(#)")
    end = data.find(b"\0", at)
    data[end - 1] = ord("0") if data[end - 1] != ord("0") else ord("1")


def field_changed(pe, data):
    replace_once(data, b";level=22;", b";level=23;")


def stamp_moved(pe, data):
    at = data.find(b";timestamp=") + len(b";timestamp=") + 13
    data[at] = ord("0") if data[at] != ord("0") else ord("1")


def unterminated(pe, data):
    end = data.find(b"\0", data.find(b"@(#)"))
    data[end] = ord(";")


# (fault, group that must report it, words its report must hold)
CASES = [
    (no_nx, "image", "NX_COMPAT"),
    (fixed_base, "image", "DYNAMIC_BASE"),
    (writable_code, "image", "writable and executable"),
    (no_relocations, "image", "relocation"),
    (runtime_dll_import, "image", "libssp.dll"),
    (library_renamed, "exports", "names the library"),
    (ordinals_swapped, "exports", "SQLRenameDatabase has ordinal"),
    (alias_elsewhere, "exports", "share the address"),
    (entry_points_swapped, "exports", "but the function _SQLDropDatabaseName@4"),
    (date_off_by_one, "version", "date_ls"),
    (version_in_english, "version", "language 0x0409"),
    (file_type_application, "version", "fixed part type"),
    (string_value_changed, "version", "FileDescription"),
    (string_length_short, "version", "InternalName"),
    (translation_unicode, "version", "Translation"),
    (crc_digit, "identification", "CRC-16"),
    (field_changed, "identification", "field level"),
    (stamp_moved, "identification", "file date"),
    (unterminated, "identification", "fields"),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("dll")
    parser.add_argument("--epoch", type=int, required=True)
    args = parser.parse_args()

    with open(args.dll, "rb") as f:
        original = f.read()
    pe = pefile.PE(data=original)
    failures = []
    for group in sorted({g for _, g, _ in CASES}):
        found = pe_checks.GROUPS[group](original, pe, args.epoch)
        if found:
            failures.append("%s fails on the file as built: %s" % (group, found))
    for fault, group, words in CASES:
        data = bytearray(original)
        fault(pe, data)
        found = pe_checks.GROUPS[group](bytes(data), pefile.PE(data=bytes(data)), args.epoch)
        if not any(words in problem for problem in found):
            failures.append("%s: %s did not report %r, it said %s" % (fault.__name__, group, words, found))
        else:
            print("caught %s: %s" % (fault.__name__, "; ".join(found)))
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
