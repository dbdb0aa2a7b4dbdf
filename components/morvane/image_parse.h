// What a file is as a candidate component, read from its bytes alone: a
// well-formed PE32 i386 DLL or not, and the identification string it
// declares in its initialised data. No Windows headers: the file's bytes
// come through a read callback, so the same code runs on any host.
#ifndef MORVANE_IMAGE_PARSE_H
#define MORVANE_IMAGE_PARSE_H

#include <stddef.h>
#include <stdint.h>

const uint32_t IdentificationMax = 1023;

// What the reader makes of a file's bytes, as a number: raised whenever
// that changes, so that results kept from an earlier reader are not taken
// for its own.
const uint32_t ImageReaderVersion = 2;

// Initialised data read from one candidate at most; past it the candidate
// declares nothing.
const uint32_t ImageDataMax = 16u << 20;

// The most sections a candidate may have.
const uint32_t ImageSectionsMax = 96;

// A string the reader cannot see from its marker to its NUL declares
// nothing, however it begins: its cut would read "version=1.100" as 1.10.
// When no whole string declares a type, the first cut one says why.
enum ImageResult {
    ImageUnreadable,       // cannot be opened or read
    ImageNotDll,           // not a well-formed PE32 i386 DLL
    ImageNoIdentification, // a DLL that declares no type in an identification string
    ImageIdentified,
    ImageCutByLength,      // a string runs past IdentificationMax bytes
    ImageCutBySection,     // a string reaches its section's end without its NUL
    ImageCutByBound,       // a string reaches the ImageDataMax bytes read
};

// Copies exactly `size` bytes of the file at `offset` into `buffer`; false
// when they cannot be read. Offsets and sizes asked for lie inside the file.
typedef bool (*ImageReadAt)(void *context, uint64_t offset, uint8_t *buffer, uint32_t size);

struct ImageFile {
    ImageReadAt Read;
    void *Context;
    uint64_t Size;
};

// Bytes of scratch room InspectImageFile needs for reads of `blockSize`
// bytes (at least 1).
size_t ImageScratchBytes(uint32_t blockSize);

// Reads the headers first and nothing else unless they describe a DLL of
// this platform whose sizes agree; then the sections of initialised data
// that are loaded (not code, not discarded, not the resources), each file
// byte at most once, in reads of at most `blockSize` bytes. The
// identification string is "@(#);" and the fields up to its NUL, copied
// into `identification` (IdentificationMax + 1 bytes), when found whole.
ImageResult InspectImageFile(const ImageFile *file, uint32_t blockSize, uint8_t *scratch, char *identification);

enum IdentificationCut { CutNone, CutByLength, CutByEnd };

// The first "@(#);" that starts in data[from, limit), ends with a NUL
// within IdentificationMax bytes and before `size`, and whose fields
// declare a type; copied into `identification`. A marker whose string runs
// on past either is passed over, and the first such sets *cut when it is
// CutNone. InspectImageFile searches each section through this, block by
// block, and finds what one call over the whole section finds.
bool FindIdentification(const uint8_t *data, uint32_t from, uint32_t limit, uint32_t size, char *identification,
                        IdentificationCut *cut);

#endif
