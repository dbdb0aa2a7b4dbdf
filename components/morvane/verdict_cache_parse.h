// The locator's cache file as bytes: what the image reader said of each
// candidate file it read, with the file's size and times as the folder
// walk saw them then. Pure: no Windows headers, the same on any host.
#ifndef MORVANE_VERDICT_CACHE_PARSE_H
#define MORVANE_VERDICT_CACHE_PARSE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "image_parse.h"

// The most files a cache remembers, and the most bytes its file may hold.
const uint32_t CacheEntriesMax = 16384;
const size_t CacheBytesMax = 16u << 20;

struct CacheEntry {
    std::u16string Path;  // the candidate's full path, as the search spelt it
    uint64_t Size;
    uint64_t Written;     // FILETIME values
    uint64_t Created;
    ImageResult Result;   // never ImageUnreadable
    std::string Identification;  // when Result is ImageIdentified
};

// False, with no entries, for bytes that are not a whole cache of this
// format written for `readerVersion`: a foreign file, one cut short or
// changed (its checksum), one from another version of the reader.
bool ParseVerdictCache(const uint8_t *bytes, size_t size, uint32_t readerVersion, std::vector<CacheEntry> *entries);

// The bytes ParseVerdictCache reads back as `entries`.
std::string FormatVerdictCache(const std::vector<CacheEntry> &entries, uint32_t readerVersion);

#endif
