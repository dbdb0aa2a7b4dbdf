// The store file: its place, its lock, reading it and replacing it.
//
// Text, one line per database name, fields separated by tabs:
//   # dbnames store 1
//   SALES<TAB>local<TAB>db1.example<TAB>Sales figures
//   # end 1
// The closing line counts the names, so a cut file never reads as valid.
// The names stand in order of their folded spelling; in memory they are
// kept in that order, so a look-up is a binary search.
#ifndef DBNSAMPLE_STORE_H
#define DBNSAMPLE_STORE_H

#include <stdint.h>
#include <string>
#include <vector>

#include "component_files.h"
#include "file_lock.h"

struct StoreEntry {
    std::string Name;
    int32_t Location;
    std::string Host;
    std::string Info;
};

typedef std::vector<StoreEntry> StoreEntries;

struct StoreLock {
    FileLock Lock;
    char Path[COMPONENT_PATH_MAX];  // the full path, for messages
    wchar_t Wide[COMPONENT_PATH_MAX];  // the same in the long form, for the file functions
};

// The store path in use: DBUSetInfo's, else DBNAMES_STORE, else the
// default. 0 or a status.
uint32_t StorePath(char *path, bool *isDefault);
void SetStorePath(const char *path);  // null: back to the default

// Shared for a read, exclusive for a change (the whole read-modify-write).
uint32_t LockStore(bool change, StoreLock *lock);
void UnlockStore(StoreLock *lock);
// Under the lock. A store file that does not exist in a folder that does
// holds no names.
uint32_t ReadStore(const StoreLock *lock, StoreEntries *entries);
// Under the exclusive lock: writes a new file and puts it in the old one's
// place. The entries must be in order.
uint32_t WriteStore(const StoreLock *lock, const StoreEntries &entries);

bool ValidName(const char *name);
// "local" or "remote", as the store spells it.
const char *LocationName(int32_t location);
// The entry of that name, or where it would stand.
StoreEntries::iterator FindPlace(StoreEntries *entries, const char *name, bool *found);
StoreEntry *FindEntry(StoreEntries *entries, const char *name);

#endif
