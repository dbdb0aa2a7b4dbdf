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
// holds IdentificationMax + 1 bytes.
ImageResult InspectImage(ImageScratch *scratch, const wchar_t *path, char *identification);

// The same for one file named in the code page, with scratch room of its own.
ImageResult InspectImage(const char *path, char *identification);

#endif
