// Editing a PATH value: a list of folders separated by ';'.
#ifndef PATH_LIST_H
#define PATH_LIST_H

#include <stddef.h>

// Whether `list` names `folder`: entries compare without regard to letter
// case (A to Z) and to one trailing backslash.
bool PathListHas(const wchar_t *list, const wchar_t *folder);

// `list` with `folder` appended when it is not in it yet. Returns false,
// leaving `out` empty, when the result and its NUL do not fit in `size`.
bool PathListWith(const wchar_t *list, const wchar_t *folder, wchar_t *out, size_t size);

// `list` without any entry naming `folder`; the other entries, empty ones
// included, stay as they were, in their order.
bool PathListWithout(const wchar_t *list, const wchar_t *folder, wchar_t *out, size_t size);

#endif
