// Records and tables shared by the loader, the services glue and the
// interface: one record per component, one import table per component.
#ifndef QARNITH_RECORDS_H
#define QARNITH_RECORDS_H

#include <stdint.h>

typedef void *ModuleHandle;  // an HMODULE, kept opaque outside the loader

enum ComponentKind : uint8_t {
    KindPlain1 = 1,
    KindDecorated = 2,
    KindInert = 3,
    KindPlain4 = 4,
    KindFreeOnly = 5,
    KindPlain6 = 6,
    KindNotLoaded = 255,
};

#pragma pack(push, 1)
struct ComponentRecord {
    uint8_t Kind;  // a ComponentKind; any byte value can occur
    ModuleHandle Module;
};

struct ImportEntry {
    uint8_t EntryKind;  // 1 names a function, 255 closes the table
    const char *PlainName;
    const char *DecoratedName;
    int16_t Index;
    void *Address;
};
#pragma pack(pop)

// An import table is an array of ImportEntry closed by a terminator whose
// Index equals the number of entries before it.
const uint8_t EntryFunction = 1;
const uint8_t EntryTerminator = 255;

#endif
