// A list of folders read from the environment (MORVANE_PATH, PATH):
// entries separated by ";", each perhaps in double quotes. Pure functions
// of the text; no Windows headers.
#ifndef MORVANE_SEARCH_LIST_PARSE_H
#define MORVANE_SEARCH_LIST_PARSE_H

#include <stddef.h>
#include <stdint.h>

struct SearchEntry {
    size_t Start;   // in the list, past an opening quote
    size_t Length;  // without the quotes
    bool Absolute;  // names its drive ("C:\") or share ("\\server\"); a
                    // relative one would be found from the current folder
};

// The next non-empty entry of list[0, length) from *at on, moving *at past
// it; false when none is left.
bool NextSearchEntry(const char16_t *list, size_t length, size_t *at, SearchEntry *entry);

// Whether a folder names its drive or share.
bool AbsoluteFolder(const char16_t *folder, size_t length);

#endif
