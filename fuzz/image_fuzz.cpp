// The locator's candidate inspection: the input is a file that lies in a
// folder the locator searches, read through the callback in blocks of a
// size the input chooses.
//
// Input: two bytes (little-endian) for the block size (0: the locator's
// own 128 KiB), two for a file offset whose read fails (0: none), then the
// file's bytes.
//
// Properties: the verdict and the identification string are those of the
// same file read in one block, where each section is searched whole at
// once, wherever the blocks fall; every read lies inside the file, asks
// for no more than a block, and no byte is read twice; a string found is
// "@(#);" with a "type=" field, at most 1023 bytes, and stands in the file
// as found, its NUL after it; a string cut by the limit, a section's end
// or the bound gives its verdict in both readings alike. A read that
// fails makes the file unreadable, or changes nothing when its bytes were
// not needed. Blocks of no size make any file unreadable, and a file past
// 4 GiB is no DLL, both without a read.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "check.h"
#include "image_parse.h"
#include "text.h"

namespace {

const uint32_t LocatorBlock = 128 * 1024;

struct File {
    const uint8_t *Data;
    uint64_t Size;
    uint32_t BlockSize;
    uint64_t FailAt;  // UINT64_MAX: no read fails
    std::vector<uint8_t> Reads;  // per byte
    bool Failed;
};

bool ReadAt(void *context, uint64_t offset, uint8_t *buffer, uint32_t size)
{
    File *f = (File *)context;
    FUZZ_CHECK(offset <= f->Size && size <= f->Size - offset, "read of %u bytes at %llu in a file of %llu",
               (unsigned)size, (unsigned long long)offset, (unsigned long long)f->Size);
    FUZZ_CHECK(size <= f->BlockSize, "read of %u bytes at %llu with blocks of %u", (unsigned)size,
               (unsigned long long)offset, (unsigned)f->BlockSize);
    for (uint64_t i = offset; i < offset + size; ++i) {
        FUZZ_CHECK(f->Reads[i] == 0, "byte %llu read twice (blocks of %u)", (unsigned long long)i,
                   (unsigned)f->BlockSize);
        f->Reads[i] = 1;
    }
    if (f->FailAt >= offset && f->FailAt < offset + size) {
        f->Failed = true;
        return false;
    }
    memcpy(buffer, f->Data + offset, size);
    return true;
}

ImageResult Inspect(const uint8_t *data, size_t size, uint32_t blockSize, uint64_t failAt, std::string *found,
                    bool *failed)
{
    // Kept from one input to the next: room of the sizes asked for, no more.
    static File f;
    f.Data = data;
    f.Size = size;
    f.BlockSize = blockSize;
    f.FailAt = failAt;
    f.Reads.assign(size, 0);
    f.Failed = false;
    ImageFile file = {ReadAt, &f, size};
    static std::vector<uint8_t> room;
    room.resize(ImageScratchBytes(blockSize));
    std::unique_ptr<uint8_t[]> exact;
    uint8_t *scratch = room.data();
    if (blockSize < 4096) {
        // Small blocks: a buffer of the exact size, whose end the sanitizer sees.
        exact.reset(new uint8_t[ImageScratchBytes(blockSize)]);
        scratch = exact.get();
    }
    char identification[IdentificationMax + 1];
    memset(identification, 'x', sizeof identification);
    ImageResult result = InspectImageFile(&file, blockSize, scratch, identification);
    FUZZ_CHECK(memchr(identification, '\0', sizeof identification) != nullptr, "identification not ended");
    *found = identification;
    if (failed != nullptr)
        *failed = f.Failed;
    return result;
}

void CheckFound(const std::string &found, const uint8_t *data, size_t size)
{
    FUZZ_CHECK(found.compare(0, 5, "@(#);") == 0 && found.size() <= IdentificationMax, "string \"%s\"",
               found.c_str());
    bool typed = false;
    for (size_t at = found.find(';'); at != std::string::npos; at = found.find(';', at + 1))
        typed = typed || StartsNoCase(found.c_str() + at + 1, "type=");
    FUZZ_CHECK(typed, "no type= field in \"%s\"", found.c_str());
    // Seen whole: with its NUL.
    FUZZ_CHECK(memmem(data, size, found.c_str(), found.size() + 1) != nullptr, "\"%s\" is not in the file",
               found.c_str());
}

}  // namespace

bool NoRead(void *, uint64_t, uint8_t *, uint32_t)
{
    FUZZ_CHECK(false, "a read where none is needed");
    return false;
}

// What needs no byte of the file: blocks of no size, and a file past what
// 32-bit section offsets reach.
void CheckWithoutReading()
{
    uint8_t scratch[1];
    char identification[IdentificationMax + 1];
    ImageFile huge = {NoRead, nullptr, (uint64_t)UINT32_MAX + 1};
    FUZZ_CHECK(InspectImageFile(&huge, 0, scratch, identification) == ImageUnreadable && identification[0] == '\0',
               "blocks of no size");
    static std::vector<uint8_t> room(ImageScratchBytes(LocatorBlock));
    FUZZ_CHECK(InspectImageFile(&huge, LocatorBlock, room.data(), identification) == ImageNotDll,
               "a file past 4 GiB");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t inputSize)
{
    CheckWithoutReading();
    if (inputSize < 4)
        return 0;
    uint32_t block = input[0] | input[1] << 8;
    uint32_t fail = input[2] | input[3] << 8;
    const uint8_t *data = input + 4;
    size_t size = inputSize - 4;
    uint32_t blockSize = block == 0 ? LocatorBlock : block;

    std::string whole;
    uint32_t oneBlock = size + 1 > LocatorBlock ? (uint32_t)size + 1 : LocatorBlock;
    ImageResult reference = Inspect(data, size, oneBlock, UINT64_MAX, &whole, nullptr);
    FUZZ_CHECK(reference == ImageIdentified ? !whole.empty() : whole.empty(), "result %d with string \"%s\"",
               (int)reference, whole.c_str());
    if (reference == ImageIdentified)
        CheckFound(whole, data, size);

    std::string found;
    ImageResult result = Inspect(data, size, blockSize, UINT64_MAX, &found, nullptr);
    FUZZ_CHECK(result == reference && found == whole,
               "blocks of %u: result %d \"%s\"; in one block: result %d \"%s\"", (unsigned)blockSize, (int)result,
               found.c_str(), (int)reference, whole.c_str());

    if (fail != 0 && fail < size) {
        bool failed = false;
        ImageResult broken = Inspect(data, size, blockSize, fail, &found, &failed);
        if (failed)
            FUZZ_CHECK(broken == ImageUnreadable && found.empty(),
                       "a failed read at %u: result %d \"%s\", not unreadable", (unsigned)fail, (int)broken,
                       found.c_str());
        else
            FUZZ_CHECK(broken == reference && found == whole, "a read that did not fail changed the result");
    }
    return 0;
}
