// PATH editing for the installer's custom action, kept free of Windows
// calls so that it is tested on its own.
#include "path_list.h"

namespace {

wchar_t Fold(wchar_t c) { return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c; }

size_t Length(const wchar_t *text)
{
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

// A folder's length without one trailing backslash.
size_t Trimmed(const wchar_t *text, size_t length)
{
    return length > 0 && text[length - 1] == L'\\' ? length - 1 : length;
}

bool SameFolder(const wchar_t *entry, size_t entryLength, const wchar_t *folder, size_t folderLength)
{
    entryLength = Trimmed(entry, entryLength);
    folderLength = Trimmed(folder, folderLength);
    // An empty entry matches nothing, and neither does a lone backslash, which trims to length 0.
    // So PathListWithout keeps empty entries, and an empty folder is never found.
    if (entryLength == 0 || entryLength != folderLength)
        return false;
    for (size_t i = 0; i < entryLength; ++i)
        if (Fold(entry[i]) != Fold(folder[i]))
            return false;
    return true;
}

size_t EntryLength(const wchar_t *at)
{
    size_t n = 0;
    while (at[n] != 0 && at[n] != L';')
        ++n;
    return n;
}

// Appends text[0..length) to out, which holds *used characters.
bool Put(wchar_t *out, size_t size, size_t *used, const wchar_t *text, size_t length)
{
    // The 1 is room for the NUL: with size 4 and 2 characters used, one more fits (2+1+1 = 4) and
    // two do not.
    if (*used + length + 1 > size)
        return false;
    for (size_t i = 0; i < length; ++i)
        out[(*used)++] = text[i];
    out[*used] = 0;
    return true;
}

bool Fail(wchar_t *out, size_t size)
{
    if (size > 0)
        out[0] = 0;
    return false;
}

} // namespace

bool PathListHas(const wchar_t *list, const wchar_t *folder)
{
    size_t folderLength = Length(folder);
    // The step over the entry lands on ';' or the NUL, and ++at then passes the ';'. A list "a;"
    // therefore has two entries, "a" and an empty one.
    for (const wchar_t *at = list;; ++at) {
        size_t n = EntryLength(at);
        if (SameFolder(at, n, folder, folderLength))
            return true;
        at += n;
        if (*at == 0)
            return false;
    }
}

bool PathListWith(const wchar_t *list, const wchar_t *folder, wchar_t *out, size_t size)
{
    size_t used = 0;
    size_t listLength = Length(list);
    if (size == 0)
        return false;
    out[0] = 0;
    if (!Put(out, size, &used, list, listLength))
        return Fail(out, size);
    // The list is already copied, so a folder found in it leaves an unchanged list as the result.
    if (PathListHas(list, folder))
        return true;
    // "A;" becomes "A;B", not "A;;B", and an empty list becomes the folder alone.
    bool separate = listLength > 0 && list[listLength - 1] != L';';
    if ((separate && !Put(out, size, &used, L";", 1)) || !Put(out, size, &used, folder, Length(folder)))
        return Fail(out, size);
    return true;
}

bool PathListWithout(const wchar_t *list, const wchar_t *folder, wchar_t *out, size_t size)
{
    size_t used = 0;
    size_t folderLength = Length(folder);
    // The used count cannot stand in for this flag: a kept empty entry at the front leaves it 0,
    // yet the next entry needs its ';'. ";B;C" without B gives ";C".
    bool first = true;
    if (size == 0)
        return false;
    out[0] = 0;
    for (const wchar_t *at = list;; ++at) {
        size_t n = EntryLength(at);
        if (!SameFolder(at, n, folder, folderLength)) {
            if ((!first && !Put(out, size, &used, L";", 1)) || !Put(out, size, &used, at, n))
                return Fail(out, size);
            first = false;
        }
        at += n;
        if (*at == 0)
            return true;
    }
}
