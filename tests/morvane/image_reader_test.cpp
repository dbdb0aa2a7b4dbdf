// The image reader on its own, through its read callback: what it finds
// wherever the blocks fall, and how much of a file it reads.
#include "image_parse.h"
#include "locator_fixture.h"

namespace {

// The reader itself, through its read callback: the file in memory, every
// byte's reads counted.
struct MemoryFile {
    const std::string *Bytes;
    std::vector<uint8_t> Reads;
    uint32_t Calls;
    uint32_t Largest;
};

bool ReadMemory(void *context, uint64_t offset, uint8_t *buffer, uint32_t size)
{
    MemoryFile *m = (MemoryFile *)context;
    if (offset + size > m->Bytes->size()) {
        ADD_FAILURE() << "read past the file: " << offset << "+" << size;
        return false;
    }
    memcpy(buffer, m->Bytes->data() + offset, size);
    for (uint32_t i = 0; i < size; ++i)
        ++m->Reads[offset + i];
    ++m->Calls;
    m->Largest = std::max(m->Largest, size);
    return true;
}

struct Inspected {
    ImageResult Result;
    std::string Identification;
    uint32_t MostReads;  // of any one byte
    uint64_t BytesRead;
    uint32_t Largest;    // read at once
};

Inspected InspectInMemory(const std::string &image, uint32_t blockSize)
{
    MemoryFile m = {&image, std::vector<uint8_t>(image.size(), 0), 0, 0};
    ImageFile file = {ReadMemory, &m, image.size()};
    std::vector<uint8_t> scratch(ImageScratchBytes(blockSize));
    char identification[IdentificationMax + 1];
    Inspected got;
    got.Result = InspectImageFile(&file, blockSize, scratch.data(), identification);
    got.Identification = identification;
    got.MostReads = m.Reads.empty() ? 0 : *std::max_element(m.Reads.begin(), m.Reads.end());
    got.BytesRead = 0;
    for (uint8_t r : m.Reads)
        got.BytesRead += r;
    got.Largest = m.Largest;
    return got;
}

// What one search of the whole section at once finds, and the verdict a
// file of that one section gets.
struct Found {
    ImageResult Result;
    std::string Identification;
};

Found WholeSectionFinds(const std::string &data)
{
    char identification[IdentificationMax + 1];
    IdentificationCut cut = CutNone;
    if (FindIdentification((const uint8_t *)data.data(), 0, (uint32_t)data.size(), (uint32_t)data.size(),
                           identification, &cut))
        return {ImageIdentified, identification};
    return {cut == CutByLength ? ImageCutByLength : cut == CutByEnd ? ImageCutBySection : ImageNoIdentification, ""};
}

// Strings placed at every offset of a section a few blocks long, for
// several block sizes: the blocks find exactly what the whole section does,
// each file byte read once at most. The strings: a marker that declares no
// type just before one that does (the type-less one must not make the
// search skip to a string cut at a block's end), the longest string, one
// that the length limit cuts before its type, one holding a second
// marker, one a byte too long for the limit, and one without its NUL (cut
// by the section's end where it ends the data).
TEST(ImageReader, FindsAtEveryOffsetWhatTheWholeSectionSearchFinds)
{
    const std::string Pair = std::string("@(#);desc=x") + '\0' + "@(#);platform=w3;type=DIF;version=1.100" + '\0';
    const std::string Cut = "@(#);desc=" + std::string(1020, 'd') + ";type=XYZ" + '\0';
    const std::string Nested = "@(#);desc=" + std::string(990, 'd') + "@(#);type=XYZ" + '\0';
    const std::string TooLong = "@(#);type=XYZ;desc=" + std::string(1024 - 19, 'd') + '\0';
    const std::string Unended = "@(#);platform=w3;type=DIF;version=1.100";
    const std::string Payloads[] = {Pair, LongestDeclared, Cut, Nested, Declared, TooLong, Unended};
    for (uint32_t block : {1u, 61u, 1000u, 1100u, 4096u}) {
        SCOPED_TRACE("block " + std::to_string(block));
        const uint32_t size = 2 * std::max(block, 1100u) + 1500;
        for (const std::string &payload : Payloads) {
            int wrong = 0;
            for (uint32_t at = 0; at + payload.size() <= size && wrong < 3; at += block == 1 ? 37 : 1) {
                std::string data = DataWith(size, at, payload);
                Inspected got = InspectInMemory(MakeImage(0x80, {{Data, 0x400, data}}), block);
                Found want = WholeSectionFinds(data);
                if (got.Result != want.Result || got.Identification != want.Identification || got.MostReads > 1) {
                    ++wrong;
                    ADD_FAILURE() << "string at " << at << ": found " << got.Result << " \""
                                  << got.Identification.substr(0, 60) << "\" where the whole section has "
                                  << want.Result << " \"" << want.Identification.substr(0, 60) << "\", a byte read "
                                  << got.MostReads << " times";
                }
            }
        }
    }
    // The whole-section search itself: a string of the limit's length is
    // whole, a byte more is cut by the limit, and one that reaches the data's
    // end without its NUL is cut by it.
    const std::string Longest = LongestDeclared.substr(0, LongestDeclared.size() - 1);
    EXPECT_EQ(WholeSectionFinds(DataWith(4096, 100, LongestDeclared)).Identification, Longest);
    EXPECT_EQ(WholeSectionFinds(DataWith(4096, 100, "@(#);type=XYZ;d" + Longest.substr(15) + 'd' + '\0')).Result,
              ImageCutByLength);
    EXPECT_EQ(WholeSectionFinds(DataWith(4096, 4096 - Unended.size(), Unended)).Result, ImageCutBySection);
    EXPECT_EQ(WholeSectionFinds(DataWith(4096, 4095 - Unended.size(), Unended)).Identification, Unended);
}

// The data read from one candidate is bounded: a string whose NUL is the
// bound's last byte is found; one byte later it is cut by the bound and
// declares nothing, however much of it is read (its "type=" lies well
// inside); wholly past the bound there is none. No more than the bound
// (and the headers) is read.
TEST(ImageReader, ReadsAtMostTheBoundOfInitialisedData)
{
    const uint32_t Size = ImageDataMax + 8192;
    const std::string Whole = Declared.substr(0, Declared.size() - 1);
    const struct {
        uint32_t At;
        ImageResult Result;
        std::string Identification;
    } cases[] = {
        {ImageDataMax - (uint32_t)Declared.size(), ImageIdentified, Whole},
        {ImageDataMax - (uint32_t)Declared.size() + 1, ImageCutByBound, ""},
        {ImageDataMax - 8, ImageCutByBound, ""},
        {ImageDataMax, ImageNoIdentification, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.At);
        std::string image = MakeImage(0x80, {{Data, 0x400, DataWith(Size, c.At, Declared)}});
        Inspected got = InspectInMemory(image, 128 * 1024);
        EXPECT_EQ(got.Result, c.Result);
        EXPECT_EQ(got.Identification, c.Identification);
        EXPECT_LE(got.BytesRead, (uint64_t)ImageDataMax + 0x400 + 128 * 1024);
        EXPECT_EQ(got.MostReads, 1u);
    }
}

// A real component, read through the callback in blocks of every size
// tried: the same string each time, each byte read once at most, no read
// longer than a block past the headers.
TEST(ImageReader, ReadsARealComponentOnceInBlocksOfAnySize)
{
    const std::string sample = ReadFile(Built("dbnsample.dll"));
    ASSERT_FALSE(sample.empty());
    std::string first;
    for (uint32_t block : {64u, 512u, 4096u, 65536u, 128u * 1024}) {
        Inspected got = InspectInMemory(sample, block);
        EXPECT_EQ(got.Result, ImageIdentified) << block;
        EXPECT_NE(got.Identification.find(";type=DIF;"), std::string::npos) << got.Identification;
        if (first.empty())
            first = got.Identification;
        EXPECT_EQ(got.Identification, first) << block;
        EXPECT_EQ(got.MostReads, 1u) << block;
        EXPECT_LE(got.Largest, std::max(block, 96u * 40)) << block;
    }
}

}  // namespace
