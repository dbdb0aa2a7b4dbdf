/*
 * Walks a ';'-separated folder list without copying it: each successful call moves *at past one
 * entry and gives its position, length and whether it is absolute.
 */
#include "search_list_parse.h"

namespace {

bool Separator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

bool AbsoluteFolder(const char16_t *folder, size_t length)
{
    // "C:folder" depends on the drive's current folder, so a separator must follow the colon.
    if (length >= 3 && folder[1] == u':' && Separator(folder[2]))
        return true;
    return length >= 2 && Separator(folder[0]) && Separator(folder[1]);
}

bool NextSearchEntry(const char16_t *list, size_t length, size_t *at, SearchEntry *entry)
{
    while (*at < length) {
        size_t start = *at;
        size_t end = start;
        while (end < length && list[end] != u';')
            ++end;
        *at = end < length ? end + 1 : end;
        size_t used = end - start;
        // The length test keeps a lone quote from counting as both ends. A ';' inside quotes still
        // ends the entry.
        if (used >= 2 && list[start] == u'"' && list[end - 1] == u'"') {
            ++start;
            used -= 2;
        }
        if (used == 0)
            continue;
        entry->Start = start;
        entry->Length = used;
        entry->Absolute = AbsoluteFolder(list + start, used);
        return true;
    }
    return false;
}
