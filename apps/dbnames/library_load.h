// qarnith.dll, loaded by the program when it starts rather than by Windows
// before it: a deployment without a sound library still runs dbnames, so
// that it can say what is wrong. The library is found by the program's own
// rule (its folder first, then the folders Windows would search; never the
// current folder), checked and its fifteen functions taken from it; the
// prototypes of qarnith.h then call them.
#ifndef DBNAMES_LIBRARY_LOAD_H
#define DBNAMES_LIBRARY_LOAD_H

#include <stdint.h>

#include <string>
#include <vector>

#define LIBRARY_FILE "qarnith.dll"

enum LibraryState {
    LibraryLoaded,
    LibraryMissing,         // in none of the folders looked in
    LibraryNotDll,          // the file is not a PE32 i386 DLL
    LibraryDoesNotLoad,     // Windows refused it (LoadError)
    LibraryLacksFunctions,  // it loads, but lacks some of the fifteen (Missing)
};

struct LibraryFacts {
    LibraryState State = LibraryMissing;
    std::string Path;                   // as the program names files; "" when missing
    std::string Where;                  // which folder of the order held it
    bool BesideProgram = false;
    std::vector<std::string> Searched;  // the folders looked in, in order
    uint32_t LoadError = 0;
    std::vector<std::string> Missing;
};

// Finds and loads the library once; every later call gives the same facts.
// The fifteen functions may be called only when State is LibraryLoaded.
const LibraryFacts &LoadQarnith();

// What is wrong with it and the fix, on one line; "" when it loaded.
std::string LibraryTrouble(const LibraryFacts &facts);

#endif
