#include "library_search.h"

#include <windows.h>
#include <string.h>

namespace {

bool IsFile(const char *path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A folder of `length` characters joined with the file name, when it fits
// and names an existing file.
bool TryFolder(const char *folder, size_t length, const char *fileName, char *path, size_t size)
{
    if (length == 0)
        return false;
    bool separated = folder[length - 1] == '\\' || folder[length - 1] == '/';
    size_t nameLength = strlen(fileName);
    if (length + (separated ? 0 : 1) + nameLength + 1 > size)
        return false;
    memcpy(path, folder, length);
    if (!separated)
        path[length++] = '\\';
    memcpy(path + length, fileName, nameLength + 1);
    return IsFile(path);
}

// Only a folder that names its drive or share: a relative one is found
// from the current folder.
bool IsAbsolute(const char *folder, size_t length)
{
    if (length >= 3 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/'))
        return true;
    return length >= 2 && (folder[0] == '\\' || folder[0] == '/') && (folder[1] == '\\' || folder[1] == '/');
}

bool TryPathFolders(const char *fileName, char *path, size_t size)
{
    DWORD needed = GetEnvironmentVariableA("PATH", nullptr, 0);
    if (needed == 0)
        return false;
    char *list = (char *)HeapAlloc(GetProcessHeap(), 0, needed);
    if (list == nullptr)
        return false;
    bool found = false;
    DWORD length = GetEnvironmentVariableA("PATH", list, needed);
    if (length > 0 && length < needed) {
        for (const char *folder = list; !found && *folder != '\0';) {
            size_t folderLength = 0;
            while (folder[folderLength] != '\0' && folder[folderLength] != ';')
                ++folderLength;
            const char *start = folder;
            size_t used = folderLength;
            if (used >= 2 && start[0] == '"' && start[used - 1] == '"') {
                ++start;
                used -= 2;
            }
            found = IsAbsolute(start, used) && TryFolder(start, used, fileName, path, size);
            folder += folderLength + (folder[folderLength] == ';' ? 1 : 0);
        }
    }
    HeapFree(GetProcessHeap(), 0, list);
    return found;
}

}  // namespace

bool SearchLibrary(const char *fileName, char *path, size_t size)
{
    // The one already loaded is the one the process uses; a load of its
    // full path takes a reference on it.
    HMODULE loaded = GetModuleHandleA(fileName);
    if (loaded != nullptr) {
        DWORD length = GetModuleFileNameA(loaded, path, (DWORD)size);
        if (length > 0 && length < size)
            return true;
    }

    char folder[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, folder, sizeof folder);
    if (length > 0 && length < sizeof folder) {
        while (length > 0 && folder[length - 1] != '\\' && folder[length - 1] != '/')
            --length;
        if (TryFolder(folder, length, fileName, path, size))
            return true;
    }
    length = GetDllDirectoryA(sizeof folder, folder);
    if (length > 0 && length < sizeof folder && TryFolder(folder, length, fileName, path, size))
        return true;
    length = GetSystemDirectoryA(folder, sizeof folder);
    if (length > 0 && length < sizeof folder && TryFolder(folder, length, fileName, path, size))
        return true;
    length = GetWindowsDirectoryA(folder, sizeof folder);
    if (length > 0 && length < sizeof folder && TryFolder(folder, length, fileName, path, size))
        return true;
    return TryPathFolders(fileName, path, size);
}
