// store_parse.h - the store file's format, read and written as bytes.
//
// Pure functions of their input: no file, no <windows.h>, fixed-width
// integers, so the same file builds for the host (its fuzz targets) and
// for the components.
//
// Text, one line per database name, fields separated by tabs, each line
// ended by LF or CR LF:
//   # dbnames store 1
//   SALES<TAB>local<TAB>db1.example<TAB>Sales figures
//   # end 1
// The closing line counts the names, so a cut file never reads as valid.
// Names are as dbnsample.h says (1 to 32 letters, digits or _ - . $, unique
// without regard to letter case); hosts and texts hold no control
// characters and keep to their limits.
#ifndef STORE_PARSE_H
#define STORE_PARSE_H

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

struct StoreEntry {
    std::string Name;
    int32_t Location;  // DBN_LOCAL or DBN_REMOTE
    std::string Host;
    std::string Info;
};
typedef std::vector<StoreEntry> StoreEntries;

// Where a store text went wrong.
struct StoreFault {
    uint32_t Line;     // 1 for the first; 0 when no line is at fault (the file is too large)
    std::string Text;  // what is wrong, for people: ASCII, at most a line of it
};

// Reads a store text of `size` bytes into entries in order of their folded
// spelling (a store edited by hand may hold them in any order): 0,
// StatusDbnStoreCorrupt or StatusDbnStoreTooLarge (more than DBN_NAMES_MAX
// names or DBN_STORE_SIZE_MAX bytes), with the fault filled.
uint32_t ParseStoreText(const char *bytes, size_t size, StoreEntries *entries, StoreFault *fault);

// The text of a store of these entries, which must be in order: what
// ParseStoreText reads back as the same entries.
std::string FormatStoreText(const StoreEntries &entries);

// The entry of that name (without regard to letter case) in entries in
// order, or where it would stand; *found says which.
size_t FindStorePlace(const StoreEntries &entries, const char *name, bool *found);

// Whether a's name comes before b's in order of their folded spelling.
bool StoreFoldedLess(const StoreEntry &a, const StoreEntry &b);

// A database name as dbnsample.h defines it.
bool ValidStoreName(const char *name);

// "local" or "remote", as the store spells a location.
const char *StoreLocationName(int32_t location);

#endif
