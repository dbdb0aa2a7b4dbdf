// Finding a library by a bare file name the way the system's search order
// does, but never in the current folder: that is wherever a user happened
// to open a file, so whoever controls it could run code in the host. The
// one walk of those folders, used by the library for morvane.dll and by
// dbnames to show where it looked. Folders are read as wide text and used
// as they are: a name outside the ANSI code page is never replaced by a
// look-alike.
#ifndef QARNITH_LOADER_LIBRARY_SEARCH_H
#define QARNITH_LOADER_LIBRARY_SEARCH_H

#include <stddef.h>

// The folders of the search, in their order.
#define LIBRARY_SEARCH_PLACES(X)                    \
    X(SearchProgramFolder, "the program's folder") \
    X(SearchDllDirectory, "the DLL directory")     \
    X(SearchSystemFolder, "the system folder")     \
    X(SearchWindowsFolder, "the Windows folder")   \
    X(SearchPathFolder, "a PATH folder")

enum SearchPlace {
#define LIBRARY_SEARCH_PLACE(place, text) place,
    LIBRARY_SEARCH_PLACES(LIBRARY_SEARCH_PLACE)
#undef LIBRARY_SEARCH_PLACE
};

// Told of each folder as it is looked in (not NUL-ended: `length` units).
typedef void (*SearchObserver)(void *context, SearchPlace place, const wchar_t *folder, size_t length);

// The full path of `fileName` (a bare file name) in `path` of `size` units:
// the module of that name when the process has one loaded already, else the
// first file of that name in the program's folder, the DLL directory the
// host set (when absolute), the system folder, the Windows folder, then
// each absolute folder of PATH. False when no folder holds one. `seen`, when not null, is
// told of every folder looked in, up to the one that held it.
bool SearchLibrary(const wchar_t *fileName, wchar_t *path, size_t size, SearchObserver seen, void *context);

// `path` in the ANSI code page, for an interface that takes only that: as
// it is when every character has its own form there, else its 8.3 short
// form when that has. False when neither can be written in the code page.
bool AnsiFormOfPath(const wchar_t *path, char *ansi, size_t size);

#endif
