/*
 * Converts cache entries to bytes and back. FormatVerdictCache writes a header, the entries and a
 * closing checksum; ParseVerdictCache verifies size, magic and checksum before it reads entries
 * through a Cursor that stops at its end. Numbers are stored lowest byte first on any host, and a
 * file is accepted whole or not at all. Both directions must keep the same field order, so a
 * change of layout needs a new FormatVersion.
 */
#include "verdict_cache_parse.h"

#include <string.h>

namespace {

const char Magic[8] = {'M', 'V', 'L', 'O', 'C', 'A', 'T', 'E'};
const uint32_t FormatVersion = 1;
// The 12 bytes are three 32-bit numbers: format, reader version and entry count. The header is
// thus 20 bytes and the smallest file 28.
const size_t HeaderSize = sizeof Magic + 12, ChecksumSize = 8;

// The 64-bit FNV-1a hash; its multiplication is meant to wrap around.
uint64_t Checksum(const uint8_t *bytes, size_t size)
{
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

struct Cursor {
    const uint8_t *At;
    const uint8_t *End;

    bool Take(void *into, size_t n)
    {
        // Compares with the bytes left instead of computing At + n, which could point past the
        // buffer. A refused read leaves At where it was.
        if ((size_t)(End - At) < n)
            return false;
        memcpy(into, At, n);
        At += n;
        return true;
    }
    template <typename T> bool Number(T *value)
    {
        uint8_t raw[sizeof(T)];
        if (!Take(raw, sizeof raw))
            return false;
        *value = 0;
        // Runs from the last byte to the first: the bytes 34 12 give 0x12, then 0x1234. Put writes
        // them in the matching order.
        for (size_t i = sizeof raw; i-- > 0;)
            *value = (T)(*value << 8 | raw[i]);
        return true;
    }
};

template <typename T> void Put(std::string *out, T value)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        out->push_back((char)(uint8_t)(value >> (8 * i)));
}

// Checked before the byte is cast to ImageResult, so no value outside the listed ones gets into an
// entry.
bool Known(uint8_t result)
{
    switch (result) {
    case ImageNotDll:
    case ImageNoIdentification:
    case ImageIdentified:
    case ImageCutByLength:
    case ImageCutBySection:
    case ImageCutByBound:
        return true;
    default:
        return false;
    }
}

bool ParseEntry(Cursor *c, CacheEntry *e)
{
    uint16_t units = 0, length = 0;
    uint8_t result = 0;
    if (!c->Number(&units) || units == 0)
        return false;
    e->Path.resize(units);
    for (char16_t &u : e->Path) {
        uint16_t v;
        if (!c->Number(&v) || v == 0)
            return false;
        u = (char16_t)v;
    }
    // The length is checked before the string is resized to it.
    if (!c->Number(&e->Size) || !c->Number(&e->Written) || !c->Number(&e->Created) || !c->Number(&result) ||
        !Known(result) || !c->Number(&length) || length > IdentificationMax)
        return false;
    e->Result = (ImageResult)result;
    e->Identification.resize(length);
    if (length > 0 && !c->Take(&e->Identification[0], length))
        return false;
    // A string found always begins with its marker; nothing else has one.
    return (result == ImageIdentified) == (length > 0) &&
           (length == 0 || (length >= 5 && memcmp(e->Identification.data(), "@(#);", 5) == 0)) &&
           memchr(e->Identification.data(), '\0', e->Identification.size()) == nullptr;
}

}  // namespace

bool ParseVerdictCache(const uint8_t *bytes, size_t size, uint32_t readerVersion, std::vector<CacheEntry> *entries)
{
    entries->clear();
    if (size < HeaderSize + ChecksumSize || size > CacheBytesMax || memcmp(bytes, Magic, sizeof Magic) != 0)
        return false;
    // Reads the last 8 bytes, which the checksum itself does not cover.
    Cursor sum = {bytes + size - ChecksumSize, bytes + size};
    uint64_t stored = 0;
    if (!sum.Number(&stored) || stored != Checksum(bytes, size - ChecksumSize))
        return false;
    // Ends before the checksum, so no entry can take its bytes as data.
    Cursor c = {bytes + sizeof Magic, bytes + size - ChecksumSize};
    uint32_t format = 0, reader = 0, count = 0;
    // Results from another reader version are dropped, since that reader might have judged the
    // files differently. The count is bounded before it sizes the vector.
    if (!c.Number(&format) || format != FormatVersion || !c.Number(&reader) || reader != readerVersion ||
        !c.Number(&count) || count > CacheEntriesMax)
        return false;
    entries->resize(count);
    for (CacheEntry &e : *entries) {
        if (!ParseEntry(&c, &e)) {
            entries->clear();
            return false;
        }
    }
    // Bytes left after the last entry mean the count and the contents disagree.
    if (c.At != c.End) {
        entries->clear();
        return false;
    }
    return true;
}

std::string FormatVerdictCache(const std::vector<CacheEntry> &entries, uint32_t readerVersion)
{
    std::string out(Magic, sizeof Magic);
    Put(&out, FormatVersion);
    Put(&out, readerVersion);
    Put(&out, (uint32_t)entries.size());
    for (const CacheEntry &e : entries) {
        Put(&out, (uint16_t)e.Path.size());
        for (char16_t u : e.Path)
            Put(&out, (uint16_t)u);
        Put(&out, e.Size);
        Put(&out, e.Written);
        Put(&out, e.Created);
        Put(&out, (uint8_t)e.Result);
        Put(&out, (uint16_t)e.Identification.size());
        out += e.Identification;
    }
    // The argument is computed before Put appends, so the sum covers everything ahead of it.
    Put(&out, Checksum((const uint8_t *)out.data(), out.size()));
    return out;
}
