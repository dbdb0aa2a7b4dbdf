// The store file: its place, its lock, reading it and replacing it.
//
// Text, one line per database name, fields separated by tabs:
//   # dbnames store 1
//   SALES<TAB>local<TAB>db1.example<TAB>Sales figures
//   # end 1
// The closing line counts the names, so a cut file never reads as valid.
#ifndef DBNSAMPLE_STORE_H
#define DBNSAMPLE_STORE_H

#include <windows.h>
#include <stdint.h>
#include <string>
#include <vector>

struct StoreEntry {
    std::string Name;
    int32_t Location;
    std::string Host;
    std::string Info;
};

typedef std::vector<StoreEntry> StoreEntries;

struct StoreLock {
    HANDLE Mutex;
    char Path[MAX_PATH];
};

// The store path in use: DBUSetInfo's, else DBNAMES_STORE, else the default.
bool StorePath(char *path);
void SetStorePath(const char *path);  // null: back to the default

uint32_t LockStore(StoreLock *lock);
void UnlockStore(StoreLock *lock);
// Under the lock. A store that does not exist yet holds no names.
uint32_t ReadStore(const StoreLock *lock, StoreEntries *entries);
// Under the lock: writes a new file and puts it in the old one's place.
uint32_t WriteStore(const StoreLock *lock, StoreEntries *entries);

bool ValidName(const char *name);
bool SameName(const std::string &a, const char *b);
StoreEntry *FindEntry(StoreEntries *entries, const char *name);

#endif
