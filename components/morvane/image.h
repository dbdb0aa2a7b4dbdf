// A candidate file on disk, inspected by the reader of image_parse.h.
#ifndef MORVANE_IMAGE_H
#define MORVANE_IMAGE_H

#include <stddef.h>
#include <wchar.h>

#include "image_parse.h"

// Room to read candidates in, taken once for all the candidates of a
// search; Block is null when it could not be had.
struct ImageScratch {
    uint8_t *Block;
};

void OpenImageScratch(ImageScratch *scratch);
void CloseImageScratch(ImageScratch *scratch);

// What InspectImageFile says of the file at `path`; `identification`
// holds IdentificationMax + 1 bytes. With `held`, the file is opened
// sharing reads only and left open there (the caller closes it), so that
// while it is held it can be neither written, renamed nor deleted; a file
// another program has open for writing is inspected all the same and not
// held (*held null).
ImageResult InspectImage(ImageScratch *scratch, const wchar_t *path, char *identification, void **held = nullptr);

// The same of a module loaded into this process, read from its image in
// memory as the file's bytes would be: the headers, and each section's raw
// data as far as it is loaded. What the locator inspected is what it loaded
// when the two readings agree.
ImageResult InspectLoadedImage(ImageScratch *scratch, const void *module, char *identification);

// The same for one file named in the code page, with scratch room of its own.
ImageResult InspectImage(const char *path, char *identification);

#endif
