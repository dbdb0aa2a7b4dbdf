// Finding a library by a bare file name the way the system's search order
// does, but never in the current folder: that is wherever a user happened
// to open a file, so whoever controls it could run code in the host.
#ifndef QARNITH_LOADER_LIBRARY_SEARCH_H
#define QARNITH_LOADER_LIBRARY_SEARCH_H

#include <stddef.h>

// The full path of `fileName` (a bare file name) in `path` of `size` bytes:
// the module of that name when the process has one loaded already, else the
// first file of that name in the program's folder, the DLL directory the
// host set, the system folder, the Windows folder, then each absolute
// folder of PATH. False when no folder holds one.
bool SearchLibrary(const char *fileName, char *path, size_t size);

#endif
