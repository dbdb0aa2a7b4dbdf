#include "image.h"

#include <windows.h>
#include <string.h>

#include <algorithm>

namespace {

const char Marker[] = "@(#);";
const size_t MarkerLength = sizeof Marker - 1;
const DWORD SectionsMax = 96;

// Each read fetches up to a block. Under Wine every file costs a few
// round trips to the server (open, the descriptor, close) whatever is
// read, and a read of a block from the cache costs about what a read of a
// page does: one block at the start holds the headers and often the data
// of a small DLL too. A block also holds the largest header area there is
// (the optional header's size is 16 bits, at most SectionsMax sections).
const DWORD BlockSize = 128 * 1024;

// What a marker found near the end of a block may still need after it.
const DWORD Tail = MarkerLength + IdentificationMax;

// The part of an open file that is in the block.
struct Reader {
    HANDLE File;
    DWORD Size;
    unsigned char *Block;
    DWORD Start;
    DWORD Length;
};

// [offset, offset + need) of the file (need at most a block, the range
// inside the file), read in unless the block holds it; null when the read
// fails. A read takes a whole block when the file has it, for the next
// range to find there.
const unsigned char *Bytes(Reader *r, DWORD offset, DWORD need)
{
    if (offset >= r->Start && need <= r->Length && offset - r->Start <= r->Length - need)
        return r->Block + (offset - r->Start);
    DWORD length = std::min(BlockSize, r->Size - offset);
    DWORD got = 0;
    LARGE_INTEGER at;
    at.QuadPart = offset;
    r->Length = 0;
    // A plain read at the file position: under Wine an overlapped read on
    // a synchronous handle costs a server round trip each.
    if (!SetFilePointerEx(r->File, at, nullptr, FILE_BEGIN) || !ReadFile(r->File, r->Block, length, &got, nullptr) ||
        got < need)
        return nullptr;
    r->Start = offset;
    r->Length = got;
    return r->Block;
}

enum Check { CheckFailed, CheckPassed, CheckUnread };

// The headers of a PE32 i386 DLL lie whole inside the file, and so does
// every section's data; anything else is no component. The section table
// is copied out, for the block is reused for the data.
Check DllSections(Reader *r, IMAGE_SECTION_HEADER *sections, WORD *count)
{
    const DWORD size = r->Size;
    if (size < sizeof(IMAGE_DOS_HEADER))
        return CheckFailed;
    const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)Bytes(r, 0, sizeof(IMAGE_DOS_HEADER));
    if (dos == nullptr)
        return CheckUnread;
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < (LONG)sizeof(IMAGE_DOS_HEADER) ||
        size < sizeof(IMAGE_NT_HEADERS32) || (DWORD)dos->e_lfanew > size - sizeof(IMAGE_NT_HEADERS32) ||
        (dos->e_lfanew & 3) != 0)
        return CheckFailed;
    const DWORD at = (DWORD)dos->e_lfanew;
    const IMAGE_NT_HEADERS32 *nt = (const IMAGE_NT_HEADERS32 *)Bytes(r, at, sizeof(IMAGE_NT_HEADERS32));
    if (nt == nullptr)
        return CheckUnread;
    const IMAGE_FILE_HEADER &file = nt->FileHeader;
    if (nt->Signature != IMAGE_NT_SIGNATURE || file.Machine != IMAGE_FILE_MACHINE_I386 ||
        (file.Characteristics & (IMAGE_FILE_DLL | IMAGE_FILE_EXECUTABLE_IMAGE)) !=
            (IMAGE_FILE_DLL | IMAGE_FILE_EXECUTABLE_IMAGE) ||
        file.SizeOfOptionalHeader < sizeof(IMAGE_OPTIONAL_HEADER32) ||
        nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC || file.NumberOfSections == 0 ||
        file.NumberOfSections > SectionsMax)
        return CheckFailed;
    const WORD n = file.NumberOfSections;
    DWORD table = at + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + file.SizeOfOptionalHeader;
    if (table > size || (size - table) / sizeof(IMAGE_SECTION_HEADER) < n)
        return CheckFailed;
    DWORD tableLength = n * sizeof(IMAGE_SECTION_HEADER);
    const unsigned char *area = Bytes(r, at, table - at + tableLength);
    if (area == nullptr)
        return CheckUnread;
    memcpy(sections, area + (table - at), tableLength);
    for (WORD i = 0; i < n; ++i) {
        const IMAGE_SECTION_HEADER &s = sections[i];
        if (s.SizeOfRawData != 0 && (s.PointerToRawData > size || s.SizeOfRawData > size - s.PointerToRawData))
            return CheckFailed;
    }
    *count = n;
    return CheckPassed;
}

// The first "@(#);" that starts in [begin, last) and ends by `end`. A
// Horspool search: the byte under the marker's end says how far it can
// move, most bytes by its whole length.
const char *FindMarker(const char *begin, const char *last, const char *end)
{
    size_t size = (size_t)(end - begin);
    if (size < MarkerLength)
        return nullptr;
    size_t stop = std::min((size_t)(last - begin), size - MarkerLength + 1);
    for (size_t at = 0; at < stop;) {
        char c = begin[at + MarkerLength - 1];
        if (c == ';' && memcmp(begin + at, Marker, MarkerLength - 1) == 0)
            return begin + at;
        at += c == ')' ? 1 : c == '#' ? 2 : c == '(' ? 3 : c == '@' ? 4 : 5;
    }
    return nullptr;
}

// The first marker that starts in [begin, last) and whose fields, up to
// a NUL or `end`, declare a type. The marker may also stand alone as plain
// text (the locator's own search key).
bool FindIdentification(const char *begin, const char *last, const char *end, char *identification)
{
    for (const char *at = begin; (at = FindMarker(at, last, end)) != nullptr; at += MarkerLength) {
        size_t length = 0;
        while (at + length < end && at[length] != '\0' && length < IdentificationMax)
            ++length;
        memcpy(identification, at, length);
        identification[length] = '\0';
        for (const char *field = identification; field != nullptr; field = strchr(field, ';')) {
            field += *field == ';';
            if (_strnicmp(field, "type=", 5) == 0)
                return true;
        }
    }
    return false;
}

// One section's data a block at a time; consecutive blocks overlap by what
// a marker near the end of one may need, so each string is seen whole
// once, cut only where the section ends.
Check SearchSection(Reader *r, const IMAGE_SECTION_HEADER &s, char *identification)
{
    const DWORD end = s.PointerToRawData + s.SizeOfRawData;
    for (DWORD at = s.PointerToRawData; at < end;) {
        DWORD length = std::min(end - at, BlockSize);
        const char *data = (const char *)Bytes(r, at, length);
        if (data == nullptr)
            return CheckUnread;
        bool last = at + length == end;
        DWORD step = last ? length : length - Tail;
        if (FindIdentification(data, data + step, data + length, identification))
            return CheckPassed;
        at += step;
    }
    return CheckFailed;
}

ImageResult InspectOpen(Reader *r, char *identification)
{
    IMAGE_SECTION_HEADER sections[SectionsMax];
    WORD count = 0;
    switch (DllSections(r, sections, &count)) {
    case CheckFailed:
        return ImageNotDll;
    case CheckUnread:
        return ImageUnreadable;
    case CheckPassed:
        break;
    }
    for (WORD i = 0; i < count; ++i) {
        const IMAGE_SECTION_HEADER &s = sections[i];
        // Data that is loaded: not code, not what the loader discards
        // (relocations, debug information).
        if (!(s.Characteristics & IMAGE_SCN_CNT_INITIALIZED_DATA) || s.SizeOfRawData == 0 ||
            (s.Characteristics & (IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_DISCARDABLE)))
            continue;
        switch (SearchSection(r, s, identification)) {
        case CheckPassed:
            return ImageIdentified;
        case CheckUnread:
            return ImageUnreadable;
        case CheckFailed:
            break;
        }
    }
    return ImageNoIdentification;
}

}  // namespace

void OpenImageScratch(ImageScratch *scratch)
{
    scratch->Block = (unsigned char *)HeapAlloc(GetProcessHeap(), 0, BlockSize);
}

void CloseImageScratch(ImageScratch *scratch)
{
    if (scratch->Block != nullptr)
        HeapFree(GetProcessHeap(), 0, scratch->Block);
    scratch->Block = nullptr;
}

ImageResult InspectImage(ImageScratch *scratch, const char *path, char *identification)
{
    identification[0] = '\0';
    if (scratch->Block == nullptr)
        return ImageUnreadable;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ImageUnreadable;
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    ImageResult result;
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        result = ImageUnreadable;
    } else if (high != 0) {
        result = ImageNotDll;  // past 4 GB
    } else {
        Reader reader = {file, size, scratch->Block, 0, 0};
        result = InspectOpen(&reader, identification);
    }
    CloseHandle(file);
    if (result != ImageIdentified)
        identification[0] = '\0';
    return result;
}

ImageResult InspectImage(const char *path, char *identification)
{
    ImageScratch scratch;
    OpenImageScratch(&scratch);
    ImageResult result = InspectImage(&scratch, path, identification);
    CloseImageScratch(&scratch);
    return result;
}
