// The locator's cache: what the image reader said of each candidate file,
// kept in a file of the user's own (MORVANE_CACHE, else locator.cache
// under %LOCALAPPDATA%\Tessaly; "0" turns it off), so that a search past
// many unrelated DLLs need not open them again. A file is passed over on
// its entry only while the folder walk finds it unchanged: the same full
// path, size, write and creation time, read by this reader's version; a
// file the rule would choose is always read whole.
#ifndef MORVANE_VERDICT_CACHE_H
#define MORVANE_VERDICT_CACHE_H

#include <stdint.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "verdict_cache_parse.h"

#define MORVANE_CACHE_VARIABLE "MORVANE_CACHE"
#define MORVANE_CACHE_FILE "locator.cache"

struct VerdictCache {
    bool On;
    std::wstring Path;
    bool Default;                      // the default place, whose folders may be made
    std::vector<CacheEntry> Entries;   // as read
    std::unordered_map<std::u16string, size_t> Index;
    std::vector<CacheEntry> Next;      // what this search knows, to be written
    std::unordered_set<std::u16string> InNext;
    std::vector<std::u16string> Walked;  // the folders it listed, with their closing separator
    bool Changed;
};

// Reads the cache: an unreadable, foreign or damaged file is an empty cache.
void OpenVerdictCache(VerdictCache *cache);

// The entry of a file the walk found at `path` with this size and these
// times; null when there is none that matches all of them.
const CacheEntry *CachedInspection(const VerdictCache *cache, const std::u16string &path, uint64_t size,
                                   uint64_t written, uint64_t created);

// What this search knows of one file of a walked folder.
void RememberInspection(VerdictCache *cache, const CacheEntry &entry);
void WalkedFolder(VerdictCache *cache, const std::u16string &folder);

// Writes the cache whole, in place of the old one, when this search
// learnt or forgot anything: this search's entries for the folders it
// walked, the old ones for the others, CacheEntriesMax at most.
void CloseVerdictCache(VerdictCache *cache);

#endif
