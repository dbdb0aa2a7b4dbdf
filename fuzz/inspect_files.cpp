// The locator's candidate inspection over files, for a second reader to
// compare with (check_pefile.py): for each file given, one line of
// "verdict<TAB>identification", the string in hexadecimal (it may hold
// any byte but NUL), read in the locator's own block size.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "image_parse.h"

namespace {

const uint32_t LocatorBlock = 128 * 1024;

bool ReadAt(void *context, uint64_t offset, uint8_t *buffer, uint32_t size)
{
    FILE *f = (FILE *)context;
    return fseeko(f, (off_t)offset, SEEK_SET) == 0 && fread(buffer, 1, size, f) == size;
}

// By ImageResult.
const char *const Verdicts[] = {"unreadable",    "not-dll",        "no-identification", "identified",
                                "cut-by-length", "cut-by-section", "cut-by-bound"};

}  // namespace

int main(int argc, char **argv)
{
    std::vector<uint8_t> scratch(ImageScratchBytes(LocatorBlock));
    for (int i = 1; i < argc; ++i) {
        char identification[IdentificationMax + 1] = "";
        ImageResult result = ImageUnreadable;
        FILE *f = fopen(argv[i], "rb");
        if (f != nullptr && fseeko(f, 0, SEEK_END) == 0) {
            ImageFile file = {ReadAt, f, (uint64_t)ftello(f)};
            result = InspectImageFile(&file, LocatorBlock, scratch.data(), identification);
        }
        if (f != nullptr)
            fclose(f);
        printf("%s\t", Verdicts[result]);
        for (const char *c = identification; *c != '\0'; ++c)
            printf("%02x", (unsigned char)*c);
        printf("\n");
    }
    return 0;
}
