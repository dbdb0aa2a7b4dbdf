// What a file is as a candidate component: a well-formed PE32 i386 DLL or
// not, and the identification string it declares in its initialised data.
#ifndef MORVANE_IMAGE_H
#define MORVANE_IMAGE_H

#include <stddef.h>

const size_t IdentificationMax = 1023;

enum ImageResult {
    ImageUnreadable,       // cannot be opened or mapped
    ImageNotDll,           // not a well-formed PE32 i386 DLL
    ImageNoIdentification, // a DLL that declares no type in an identification string
    ImageIdentified,
};

// Reads the headers first and nothing else unless they describe a DLL of
// this platform; then only the sections of initialised data. The
// identification string is "@(#);" and the fields up to its NUL, copied
// into `identification` (IdentificationMax + 1 bytes), when found.
ImageResult InspectImage(const char *path, char *identification);

#endif
