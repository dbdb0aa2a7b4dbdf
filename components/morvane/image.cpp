#include "image.h"

#include <windows.h>
#include <string.h>

namespace {

// Each read fetches up to a block. Under Wine every file costs a few
// round trips to the server (open, the descriptor, close) whatever is
// read, and a read of a block from the cache costs about what a read of a
// page does: one block at the start holds the headers and often the data
// of a small DLL too.
const uint32_t BlockSize = 128 * 1024;

// A plain read at the file position: under Wine an overlapped read on a
// synchronous handle costs a server round trip each.
bool ReadAt(void *context, uint64_t offset, uint8_t *buffer, uint32_t size)
{
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)offset;
    DWORD got = 0;
    return SetFilePointerEx((HANDLE)context, at, nullptr, FILE_BEGIN) && ReadFile((HANDLE)context, buffer, size, &got, nullptr) &&
           got == size;
}

}  // namespace

void OpenImageScratch(ImageScratch *scratch)
{
    scratch->Block = (uint8_t *)HeapAlloc(GetProcessHeap(), 0, ImageScratchBytes(BlockSize));
}

void CloseImageScratch(ImageScratch *scratch)
{
    if (scratch->Block != nullptr)
        HeapFree(GetProcessHeap(), 0, scratch->Block);
    scratch->Block = nullptr;
}

ImageResult InspectImage(ImageScratch *scratch, const wchar_t *path, char *identification, void **held)
{
    identification[0] = '\0';
    if (held != nullptr)
        *held = nullptr;
    if (scratch->Block == nullptr)
        return ImageUnreadable;
    const DWORD anyone = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (held != nullptr) {
        file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_SHARING_VIOLATION)
            return ImageUnreadable;
    }
    const bool holding = file != INVALID_HANDLE_VALUE;
    if (!holding)
        file = CreateFileW(path, GENERIC_READ, anyone, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ImageUnreadable;
    // Nothing past the size is read: a pipe or a device, of size 0, is no
    // DLL, and reading them could block or never end.
    LARGE_INTEGER size;
    ImageResult result = ImageUnreadable;
    if (GetFileSizeEx(file, &size)) {
        ImageFile image = {ReadAt, file, (uint64_t)size.QuadPart};
        result = InspectImageFile(&image, BlockSize, scratch->Block, identification);
    }
    if (holding)
        *held = file;
    else
        CloseHandle(file);
    return result;
}

namespace {

// A loaded module seen as its file: offsets in the headers and in each
// section's raw data map to where the loader put them; what it did not
// load (raw data past a section's size in memory, bytes between sections)
// reads as zeros.
struct LoadedFile {
    const uint8_t *Base;
    const IMAGE_SECTION_HEADER *Sections;
    uint32_t Count;
    uint32_t HeadersSize;
    uint32_t ImageSize;
};

void CopyMapped(const uint8_t *from, uint64_t fileAt, uint32_t length, uint64_t offset, uint8_t *buffer, uint32_t size)
{
    uint64_t start = fileAt > offset ? fileAt : offset;
    uint64_t end = fileAt + length < offset + size ? fileAt + length : offset + size;
    if (start < end)
        memcpy(buffer + (start - offset), from + (start - fileAt), (size_t)(end - start));
}

bool ReadLoaded(void *context, uint64_t offset, uint8_t *buffer, uint32_t size)
{
    const LoadedFile *m = (const LoadedFile *)context;
    memset(buffer, 0, size);
    CopyMapped(m->Base, 0, m->HeadersSize, offset, buffer, size);
    for (uint32_t i = 0; i < m->Count; ++i) {
        const IMAGE_SECTION_HEADER &s = m->Sections[i];
        uint32_t extent = s.Misc.VirtualSize != 0 ? s.Misc.VirtualSize : s.SizeOfRawData;
        uint32_t loaded = s.SizeOfRawData < extent ? s.SizeOfRawData : extent;
        if (s.VirtualAddress < m->ImageSize && loaded > m->ImageSize - s.VirtualAddress)
            loaded = m->ImageSize - s.VirtualAddress;
        if (s.VirtualAddress < m->ImageSize)
            CopyMapped(m->Base + s.VirtualAddress, s.PointerToRawData, loaded, offset, buffer, size);
    }
    return true;
}

}  // namespace

ImageResult InspectLoadedImage(ImageScratch *scratch, const void *module, char *identification)
{
    identification[0] = '\0';
    if (scratch->Block == nullptr || module == nullptr)
        return ImageUnreadable;
    // The loader took these headers as they are: they describe its mapping.
    const uint8_t *base = (const uint8_t *)module;
    const IMAGE_NT_HEADERS32 *nt = (const IMAGE_NT_HEADERS32 *)(base + ((const IMAGE_DOS_HEADER *)base)->e_lfanew);
    LoadedFile m = {base, IMAGE_FIRST_SECTION(nt), nt->FileHeader.NumberOfSections, nt->OptionalHeader.SizeOfHeaders,
                    nt->OptionalHeader.SizeOfImage};
    if (m.HeadersSize > m.ImageSize)
        m.HeadersSize = m.ImageSize;
    uint64_t size = m.HeadersSize;
    for (uint32_t i = 0; i < m.Count; ++i) {
        uint64_t end = (uint64_t)m.Sections[i].PointerToRawData + m.Sections[i].SizeOfRawData;
        size = end > size ? end : size;
    }
    ImageFile image = {ReadLoaded, &m, size};
    return InspectImageFile(&image, BlockSize, scratch->Block, identification);
}

ImageResult InspectImage(const char *path, char *identification)
{
    identification[0] = '\0';
    wchar_t wide[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide, MAX_PATH) == 0)
        return ImageUnreadable;
    ImageScratch scratch;
    OpenImageScratch(&scratch);
    ImageResult result = InspectImage(&scratch, wide, identification);
    CloseImageScratch(&scratch);
    return result;
}
