#include "image.h"

#include <windows.h>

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

ImageResult InspectImage(ImageScratch *scratch, const wchar_t *path, char *identification)
{
    identification[0] = '\0';
    if (scratch->Block == nullptr)
        return ImageUnreadable;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    CloseHandle(file);
    return result;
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
