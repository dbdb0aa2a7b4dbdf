// Reading a PATH-style list of folders: entries split at ';', a pair of
// quotes around an entry taken off, and which folders are absolute. Pure
// functions of the text, wide as Windows keeps it (char16_t, the same
// units as the Windows build's wchar_t), with no Windows header: they build
// for the host as they are.
#ifndef QARNITH_LOADER_PATH_LIST_PARSE_H
#define QARNITH_LOADER_PATH_LIST_PARSE_H

#include <stddef.h>

// The entry of `list` (NUL-ended) that begins at `*at`: its first unit and
// length in `*start` and `*length`, quotes taken off; `*at` moves past the
// entry and its ';'. False at the end of the list (an empty list has no
// entry; an empty entry between two ';' is one, of length 0).
bool NextPathEntry(const char16_t *list, size_t *at, size_t *start, size_t *length);

// Only a folder that names its drive ("C:\", "C:/") or share ("\\", "//"):
// a relative one would be found from the current folder.
bool IsAbsoluteFolder(const char16_t *folder, size_t length);

#endif
