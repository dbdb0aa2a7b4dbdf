#include "image.h"

#include <windows.h>
#include <string.h>

#include <algorithm>

namespace {

const char Marker[] = "@(#);";
const DWORD SectionsMax = 96;

// The headers of a PE32 i386 DLL lie whole inside the file, and so does
// every section's data; anything else is no component.
const IMAGE_NT_HEADERS32 *DllHeaders(const unsigned char *view, DWORD size)
{
    if (size < sizeof(IMAGE_DOS_HEADER))
        return nullptr;
    const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)view;
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < (LONG)sizeof(IMAGE_DOS_HEADER) ||
        size < sizeof(IMAGE_NT_HEADERS32) || (DWORD)dos->e_lfanew > size - sizeof(IMAGE_NT_HEADERS32) ||
        (dos->e_lfanew & 3) != 0)
        return nullptr;
    const IMAGE_NT_HEADERS32 *nt = (const IMAGE_NT_HEADERS32 *)(view + dos->e_lfanew);
    const IMAGE_FILE_HEADER &file = nt->FileHeader;
    if (nt->Signature != IMAGE_NT_SIGNATURE || file.Machine != IMAGE_FILE_MACHINE_I386 ||
        (file.Characteristics & (IMAGE_FILE_DLL | IMAGE_FILE_EXECUTABLE_IMAGE)) !=
            (IMAGE_FILE_DLL | IMAGE_FILE_EXECUTABLE_IMAGE) ||
        file.SizeOfOptionalHeader < sizeof(IMAGE_OPTIONAL_HEADER32) ||
        nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC || file.NumberOfSections == 0 ||
        file.NumberOfSections > SectionsMax)
        return nullptr;
    DWORD table = (DWORD)dos->e_lfanew + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + file.SizeOfOptionalHeader;
    if (table > size || (size - table) / sizeof(IMAGE_SECTION_HEADER) < file.NumberOfSections)
        return nullptr;
    const IMAGE_SECTION_HEADER *sections = (const IMAGE_SECTION_HEADER *)(view + table);
    for (WORD i = 0; i < file.NumberOfSections; ++i) {
        const IMAGE_SECTION_HEADER &s = sections[i];
        if (s.SizeOfRawData != 0 && (s.PointerToRawData > size || s.SizeOfRawData > size - s.PointerToRawData))
            return nullptr;
    }
    return nt;
}

// The first marker in [begin, end) whose fields declare a type. The marker
// may also stand alone as plain text (the locator's own search key).
bool FindIdentification(const char *begin, const char *end, char *identification)
{
    const char *at = begin;
    while ((at = std::search(at, end, Marker, Marker + sizeof Marker - 1)) != end) {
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
        at += sizeof Marker - 1;
    }
    return false;
}

}  // namespace

ImageResult InspectImage(const char *path, char *identification)
{
    identification[0] = '\0';
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ImageUnreadable;
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    ImageResult result = ImageUnreadable;
    HANDLE mapping = nullptr;
    const unsigned char *view = nullptr;
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        result = ImageUnreadable;
    } else if (high != 0 || size < sizeof(IMAGE_DOS_HEADER)) {
        result = ImageNotDll;  // past 4 GB or shorter than a DOS header
    } else {
        // A mapping reads only the pages touched: the headers, then the
        // initialised data, never the code or the rest.
        mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping != nullptr)
            view = (const unsigned char *)MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    }
    if (view != nullptr) {
        const IMAGE_NT_HEADERS32 *nt = DllHeaders(view, size);
        result = nt == nullptr ? ImageNotDll : ImageNoIdentification;
        const IMAGE_SECTION_HEADER *s = nt != nullptr ? IMAGE_FIRST_SECTION(nt) : nullptr;
        for (WORD i = 0; nt != nullptr && i < nt->FileHeader.NumberOfSections; ++i, ++s) {
            // Data that is loaded: not code, not what the loader discards
            // (relocations, debug information).
            if (!(s->Characteristics & IMAGE_SCN_CNT_INITIALIZED_DATA) || s->SizeOfRawData == 0 ||
                (s->Characteristics & (IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_DISCARDABLE)))
                continue;
            const char *begin = (const char *)view + s->PointerToRawData;
            if (FindIdentification(begin, begin + s->SizeOfRawData, identification)) {
                result = ImageIdentified;
                break;
            }
        }
        UnmapViewOfFile(view);
    }
    if (mapping != nullptr)
        CloseHandle(mapping);
    CloseHandle(file);
    if (result != ImageIdentified)
        identification[0] = '\0';
    return result;
}
