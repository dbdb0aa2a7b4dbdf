#include "image_parse.h"

#include <string.h>

#include "text.h"

namespace {

const char Marker[] = "@(#);";
const uint32_t MarkerLength = sizeof Marker - 1;

// A marker's string, its NUL included, reaches at most this far past its
// start: a block keeps that much of its end for the next one, carried over
// in memory.
const uint32_t Carry = IdentificationMax;

// The PE32 layout, as offsets into the headers.
const uint32_t DosSize = 64, DosLfanew = 0x3c;
const uint32_t NtSize = 248;          // signature, file header, optional header with 16 directories
const uint32_t FileHeaderAt = 4;      // in the NT headers
const uint32_t OptionalAt = 24;       // in the NT headers
const uint32_t OptionalSize = 224;
const uint32_t SectionSize = 40;
const uint16_t MachineI386 = 0x14c, Magic32 = 0x10b;
const uint16_t Executable = 0x0002, Dll = 0x2000;
const uint32_t ResourceDirectory = 2;
const uint32_t ScnCode = 0x20, ScnData = 0x40, ScnDiscardable = 0x02000000, ScnExecute = 0x20000000;

uint16_t Le16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

struct Section {
    uint32_t VirtualAddress;
    uint32_t Extent;  // in memory: the virtual size, or the raw size when that is 0
    uint32_t RawAt;
    uint32_t RawSize;
    uint32_t Flags;
};

// The file, with one block of it kept: the block at the start holds the
// headers, and often the data of a small DLL too. A range is taken from
// the block as far as it holds it, and the rest read, so no byte is read
// twice by a walk forwards.
struct Reader {
    const ImageFile *File;
    uint32_t BlockSize;
    uint8_t *Block;
    uint64_t Start;
    uint32_t Length;
};

// The block at `offset`: as much of the file from there as a block holds.
bool ReadBlock(Reader *r, uint64_t offset)
{
    uint64_t rest = r->File->Size - offset;
    uint32_t length = rest < r->BlockSize ? (uint32_t)rest : r->BlockSize;
    r->Length = 0;
    if (!r->File->Read(r->File->Context, offset, r->Block, length))
        return false;
    r->Start = offset;
    r->Length = length;
    return true;
}

bool Fetch(Reader *r, uint64_t offset, uint8_t *into, uint32_t need)
{
    if (offset >= r->Start && offset < r->Start + r->Length) {
        uint32_t have = (uint32_t)(r->Start + r->Length - offset);
        uint32_t n = have < need ? have : need;
        memcpy(into, r->Block + (offset - r->Start), n);
        offset += n;
        into += n;
        need -= n;
    }
    if (need == 0)
        return true;
    // More than a block (a section table, with small blocks): straight into
    // place, a block at a time.
    for (; need > r->BlockSize; offset += r->BlockSize, into += r->BlockSize, need -= r->BlockSize) {
        if (!r->File->Read(r->File->Context, offset, into, r->BlockSize))
            return false;
    }
    if (!ReadBlock(r, offset))
        return false;
    memcpy(into, r->Block, need);
    return true;
}

enum Check { CheckFailed, CheckPassed, CheckUnread };

// The indices of `starts` in increasing order of their values.
void SortBy(const uint32_t *starts, uint32_t count, uint32_t *order)
{
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t j = i;
        for (; j > 0 && starts[order[j - 1]] > starts[i]; --j)
            order[j] = order[j - 1];
        order[j] = i;
    }
}

// Whether two of the ranges meet.
bool Overlap(const uint32_t *starts, const uint32_t *sizes, uint32_t count)
{
    uint32_t order[ImageSectionsMax];
    SortBy(starts, count, order);
    for (uint32_t i = 0; i + 1 < count; ++i) {
        if ((uint64_t)starts[order[i]] + sizes[order[i]] > starts[order[i + 1]])
            return true;
    }
    return false;
}

// What the headers say of the image: where the section table lies, how
// many sections it holds, and the sizes they must keep within.
struct Layout {
    uint64_t Table;
    uint32_t Count;
    uint32_t HeadersSize;
    uint32_t ImageSize;
    uint32_t ResourceAt;  // the resource directory's address in memory, or 0
};

// The DOS and NT headers of a PE32 i386 DLL whose sizes agree: they lie
// whole inside the file, the section table ends inside both the file and
// the headers, and the image holds the headers.
Check ReadHeaders(Reader *r, Layout *layout)
{
    const uint64_t size = r->File->Size;
    if (size < DosSize)
        return CheckFailed;
    uint8_t dos[DosSize];
    if (!Fetch(r, 0, dos, DosSize))
        return CheckUnread;
    uint32_t at = Le32(dos + DosLfanew);
    if (Le16(dos) != 0x5a4d || at < DosSize || (at & 3) != 0 || size < NtSize || at > size - NtSize)
        return CheckFailed;
    uint8_t nt[NtSize];
    if (!Fetch(r, at, nt, NtSize))
        return CheckUnread;
    const uint8_t *file = nt + FileHeaderAt;
    const uint8_t *optional = nt + OptionalAt;
    uint32_t n = Le16(file + 2);
    uint32_t optionalSize = Le16(file + 16);
    uint16_t characteristics = Le16(file + 18);
    if (Le32(nt) != 0x4550 || Le16(file) != MachineI386 || (characteristics & (Dll | Executable)) != (Dll | Executable) ||
        optionalSize < OptionalSize || Le16(optional) != Magic32 || n == 0 || n > ImageSectionsMax)
        return CheckFailed;
    const uint32_t sectionAlignment = Le32(optional + 32), fileAlignment = Le32(optional + 36);
    const uint32_t directories = Le32(optional + 92);
    layout->ImageSize = Le32(optional + 56);
    layout->HeadersSize = Le32(optional + 60);
    layout->ResourceAt = directories > ResourceDirectory ? Le32(optional + 96 + 8 * ResourceDirectory) : 0;
    layout->Table = (uint64_t)at + OptionalAt + optionalSize;
    layout->Count = n;
    const uint64_t tableEnd = layout->Table + (uint64_t)n * SectionSize;
    if (!PowerOfTwo(sectionAlignment) || !PowerOfTwo(fileAlignment) || tableEnd > size ||
        layout->HeadersSize < tableEnd || layout->HeadersSize > size || layout->ImageSize < layout->HeadersSize)
        return CheckFailed;
    return CheckPassed;
}

// The section table: every section lies inside the file and the image,
// after the headers, and meets no other section in either. The resource
// section, when there is one, is *resource.
Check CheckSections(Reader *r, const Layout &layout, Section *sections, int32_t *resource)
{
    const uint64_t size = r->File->Size;
    const uint32_t n = layout.Count;
    uint8_t area[ImageSectionsMax * SectionSize];
    if (!Fetch(r, layout.Table, area, n * SectionSize))
        return CheckUnread;
    uint32_t rawStarts[ImageSectionsMax], rawSizes[ImageSectionsMax], raw = 0;
    uint32_t memoryStarts[ImageSectionsMax], memorySizes[ImageSectionsMax], mapped = 0;
    *resource = -1;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t *h = area + i * SectionSize;
        Section &s = sections[i];
        s.VirtualAddress = Le32(h + 12);
        s.RawSize = Le32(h + 16);
        s.RawAt = Le32(h + 20);
        s.Flags = Le32(h + 36);
        uint32_t virtualSize = Le32(h + 8);
        s.Extent = virtualSize != 0 ? virtualSize : s.RawSize;
        if (s.RawSize != 0) {
            if (s.RawAt < layout.HeadersSize || (uint64_t)s.RawAt + s.RawSize > size)
                return CheckFailed;
            rawStarts[raw] = s.RawAt;
            rawSizes[raw++] = s.RawSize;
        }
        if (s.Extent != 0) {
            if (s.VirtualAddress < layout.HeadersSize || (uint64_t)s.VirtualAddress + s.Extent > layout.ImageSize)
                return CheckFailed;
            memoryStarts[mapped] = s.VirtualAddress;
            memorySizes[mapped++] = s.Extent;
            if (layout.ResourceAt >= s.VirtualAddress && layout.ResourceAt - s.VirtualAddress < s.Extent)
                *resource = (int32_t)i;
        }
    }
    return Overlap(rawStarts, rawSizes, raw) || Overlap(memoryStarts, memorySizes, mapped) ? CheckFailed : CheckPassed;
}

// A PE32 i386 DLL whose headers and sections agree; anything else is no
// component.
Check DllSections(Reader *r, Section *sections, uint32_t *count, int32_t *resource)
{
    Layout layout;
    Check check = ReadHeaders(r, &layout);
    if (check == CheckPassed)
        check = CheckSections(r, layout, sections, resource);
    if (check == CheckPassed)
        *count = layout.Count;
    return check;
}

// The first "@(#);" that starts in [from, limit) and ends by `size`. A
// Horspool search: the byte under the marker's end says how far it can
// move, most bytes by its whole length.
bool FindMarker(const uint8_t *data, uint32_t from, uint32_t limit, uint32_t size, uint32_t *found)
{
    if (size < MarkerLength)
        return false;
    uint32_t stop = limit < size - MarkerLength + 1 ? limit : size - MarkerLength + 1;
    for (uint32_t at = from; at < stop;) {
        uint8_t c = data[at + MarkerLength - 1];
        if (c == ';' && memcmp(data + at, Marker, MarkerLength - 1) == 0) {
            *found = at;
            return true;
        }
        at += c == ')' ? 1 : c == '#' ? 2 : c == '(' ? 3 : c == '@' ? 4 : 5;
    }
    return false;
}

// One section's data a block at a time, searched where it was read. Each
// block is searched for the markers whose strings it holds whole; its last
// Carry bytes, which may start a string the next block ends, are moved to
// the room just before the block, in front of the next one.
Check SearchSection(Reader *r, uint64_t start, uint32_t length, char *identification, IdentificationCut *cut)
{
    const uint64_t end = start + length;
    uint32_t carried = 0;
    for (uint64_t at = start;;) {
        if (!(at >= r->Start && at < r->Start + r->Length) && !ReadBlock(r, at))
            return CheckUnread;
        // Carried bytes lie just before the block, and only a block's start
        // follows them.
        const uint8_t *run = r->Block + (at - r->Start);
        uint64_t held = r->Start + r->Length - at;
        uint32_t n = (uint32_t)(held < end - at ? held : end - at);
        at += n;
        const bool last = at == end;
        const uint32_t have = carried + n;
        const uint32_t limit = last ? have : have > Carry ? have - Carry : 0;
        const uint8_t *window = run - carried;
        if (FindIdentification(window, 0, limit, have, identification, cut))
            return CheckPassed;
        if (last)
            return CheckFailed;
        carried = have - limit;
        memmove(r->Block - carried, window + limit, carried);
    }
}

ImageResult Inspect(Reader *r, char *identification)
{
    Section sections[ImageSectionsMax];
    uint32_t count = 0;
    int32_t resource = -1;
    switch (DllSections(r, sections, &count, &resource)) {
    case CheckFailed:
        return ImageNotDll;
    case CheckUnread:
        return ImageUnreadable;
    case CheckPassed:
        break;
    }
    // Data that is loaded: not code, not what the loader discards
    // (relocations, debug information), not the resources. Searched in
    // the order of the file, so that the reads only move forwards.
    uint32_t searched[ImageSectionsMax], starts[ImageSectionsMax], order[ImageSectionsMax], n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Section &s = sections[i];
        if (!(s.Flags & ScnData) || s.RawSize == 0 || (s.Flags & (ScnCode | ScnExecute | ScnDiscardable)) ||
            (int32_t)i == resource)
            continue;
        searched[n] = i;
        starts[n++] = s.RawAt;
    }
    SortBy(starts, n, order);
    uint32_t budget = ImageDataMax;
    ImageResult cut = ImageNoIdentification;
    for (uint32_t k = 0; k < n && budget > 0; ++k) {
        const Section &s = sections[searched[order[k]]];
        uint32_t length = s.RawSize < budget ? s.RawSize : budget;
        budget -= length;
        IdentificationCut found = CutNone;
        switch (SearchSection(r, s.RawAt, length, identification, &found)) {
        case CheckPassed:
            return ImageIdentified;
        case CheckUnread:
            return ImageUnreadable;
        case CheckFailed:
            break;
        }
        // The data's end is the section's, or the bound's when it cut the section short.
        if (cut == ImageNoIdentification && found != CutNone)
            cut = found == CutByLength ? ImageCutByLength : length < s.RawSize ? ImageCutByBound : ImageCutBySection;
    }
    return cut;
}

}  // namespace

bool FindIdentification(const uint8_t *data, uint32_t from, uint32_t limit, uint32_t size, char *identification,
                        IdentificationCut *cut)
{
    for (uint32_t at = from; FindMarker(data, at, limit, size, &at); at += MarkerLength) {
        uint32_t length = 0;
        while (at + length < size && data[at + length] != '\0' && length <= IdentificationMax)
            ++length;
        if (length > IdentificationMax || at + length == size) {
            if (*cut == CutNone)
                *cut = length > IdentificationMax ? CutByLength : CutByEnd;
            continue;
        }
        memcpy(identification, data + at, length);
        identification[length] = '\0';
        for (const char *field = identification; field != nullptr; field = strchr(field, ';')) {
            field += *field == ';';
            if (StartsNoCase(field, "type="))
                return true;
        }
    }
    identification[0] = '\0';
    return false;
}

size_t ImageScratchBytes(uint32_t blockSize)
{
    // Room for what a block carries over, then the block.
    return (size_t)Carry + blockSize;
}

ImageResult InspectImageFile(const ImageFile *file, uint32_t blockSize, uint8_t *scratch, char *identification)
{
    identification[0] = '\0';
    if (blockSize == 0)
        return ImageUnreadable;
    // Section offsets and sizes are 32-bit: a larger file is no DLL.
    if (file->Size > UINT32_MAX)
        return ImageNotDll;
    Reader reader = {file, blockSize, scratch + Carry, 0, 0};
    ImageResult result = Inspect(&reader, identification);
    if (result != ImageIdentified)
        identification[0] = '\0';
    return result;
}
