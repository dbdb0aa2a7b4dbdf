// What a list of folders from the environment holds, as its format says:
// entries split at every ';', one pair of double quotes around an entry
// taken off; absolute an entry that names a drive and its root ("C:\",
// "C:/") or a share ("\\server", "//server"). The reference both list
// readers are checked against.
#ifndef FUZZ_FOLDER_LIST_H
#define FUZZ_FOLDER_LIST_H

#include <stddef.h>

#include <string>
#include <vector>

struct FolderEntry {
    size_t Start;
    size_t Length;
    bool Absolute;
};

inline std::vector<FolderEntry> FolderEntries(const std::u16string &list)
{
    auto separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
    std::vector<FolderEntry> entries;
    for (size_t start = 0; start < list.size();) {
        size_t end = list.find(u';', start);
        if (end == std::u16string::npos)
            end = list.size();
        size_t from = start, length = end - start;
        if (length >= 2 && list[from] == u'"' && list[end - 1] == u'"') {
            ++from;
            length -= 2;
        }
        const char16_t *f = list.data() + from;
        bool absolute = (length >= 3 && f[1] == u':' && separator(f[2])) ||
                        (length >= 2 && separator(f[0]) && separator(f[1]));
        entries.push_back({from, length, absolute});
        start = end + 1;
    }
    return entries;
}

#endif
