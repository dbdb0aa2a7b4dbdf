#include "path_list_parse.h"

bool NextPathEntry(const char16_t *list, size_t *at, size_t *start, size_t *length)
{
    size_t begin = *at;
    if (list[begin] == u'\0')
        return false;
    size_t end = begin;
    while (list[end] != u'\0' && list[end] != u';')
        ++end;
    *at = list[end] == u';' ? end + 1 : end;
    if (end - begin >= 2 && list[begin] == u'"' && list[end - 1] == u'"') {
        ++begin;
        --end;
    }
    *start = begin;
    *length = end - begin;
    return true;
}

bool IsAbsoluteFolder(const char16_t *folder, size_t length)
{
    auto separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
    if (length >= 3 && folder[1] == u':' && separator(folder[2]))
        return true;
    return length >= 2 && separator(folder[0]) && separator(folder[1]);
}
