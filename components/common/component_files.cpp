/*
 * Resolves component file paths and prepares the folders above them. ComponentFilePath picks a
 * base through EnvironmentValue and ModuleFolder and builds the default with Join. ExtendedPath
 * makes an ANSI path absolute and prefixes it, and the functions ending in At work on that
 * prefixed form, so the ANSI versions convert first and then delegate. Nothing is shared between
 * calls: results go into caller buffers, and a path that does not fit is reported as a failure
 * rather than cut short.
 */
#include "component_files.h"

#include <windows.h>
#include <string.h>

namespace {

const wchar_t LongPrefix[] = L"\\\\?\\";
const wchar_t UncPrefix[] = L"\\\\?\\UNC\\";
const size_t WideMax = COMPONENT_PATH_MAX;

bool Join(char *path, size_t size, const char *folder, const char *fileName)
{
    size_t a = strlen(folder);
    size_t b = strlen(COMPONENT_FOLDER);
    size_t c = strlen(fileName);
    // Counts two separators and the NUL: "C:\A" with "x.db" needs 4 + 1 + 7 + 1 + 4 + 1 = 18
    // bytes.
    if (a + 1 + b + 1 + c + 1 > size)
        return false;
    memcpy(path, folder, a);
    path[a] = '\\';
    memcpy(path + a + 1, COMPONENT_FOLDER, b);
    path[a + 1 + b] = '\\';
    memcpy(path + a + 2 + b, fileName, c + 1);
    return true;
}

// The folder part of a long path: up to its last backslash.
bool WideParent(const wchar_t *wide, wchar_t *parent, size_t count)
{
    const wchar_t *slash = wcsrchr(wide, L'\\');
    if (slash == nullptr || (size_t)(slash - wide) >= count)
        return false;
    size_t length = (size_t)(slash - wide);
    wmemcpy(parent, wide, length);
    parent[length] = L'\0';
    return true;
}

// The full path of an ANSI path, in UTF-16 (WideMax units).
bool WideFullPath(const char *path, wchar_t *full)
{
    wchar_t given[WideMax];
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, given, (int)WideMax) == 0)
        return false;
    DWORD length = GetFullPathNameW(given, WideMax, full, nullptr);
    // When the buffer is too small the call returns the size it needs, so a length of WideMax or
    // more means that full was not filled.
    return length != 0 && length < WideMax;
}

bool IsFolder(const wchar_t *wide)
{
    DWORD attributes = GetFileAttributesW(wide);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

extern "C" bool EnvironmentValue(const char *name, char *value, size_t size, bool *tooLong)
{
    DWORD length = GetEnvironmentVariableA(name, value, (DWORD)size);
    // On success the length excludes the NUL; for a value that does not fit it is the required
    // size including it. A 2048-character value with size 2048 gives 2049 and is too long, while
    // an unset or empty variable gives 0 and is not.
    if (tooLong != nullptr)
        *tooLong = length >= size;
    return length > 0 && length < size;
}

extern "C" bool ModuleFolder(const void *module, char *folder, size_t size)
{
    DWORD length = GetModuleFileNameA((HMODULE)module, folder, (DWORD)size);
    // A truncated module path is reported as a length equal to size, hence the >= test.
    if (length == 0 || length >= size)
        return false;
    char *slash = strrchr(folder, '\\');
    if (slash == nullptr)
        return false;
    *slash = '\0';
    return true;
}

extern "C" ComponentPathKind ComponentFilePath(const char *variable, const char *fileName, const void *module,
                                               char *path, size_t size)
{
    bool tooLong = false;
    if (EnvironmentValue(variable, path, size, &tooLong))
        return ComponentPathVariable;
    // A value that does not fit is refused, never replaced by the default.
    if (tooLong)
        return ComponentPathTooLong;
    char base[COMPONENT_PATH_MAX];
    // A LOCALAPPDATA that is unset, empty or too long for base leads to the module's folder.
    if (!EnvironmentValue("LOCALAPPDATA", base, sizeof base, nullptr) && !ModuleFolder(module, base, sizeof base))
        return ComponentPathNone;
    return Join(path, size, base, fileName) ? ComponentPathDefault : ComponentPathTooLong;
}

extern "C" bool ExtendedPath(const char *path, wchar_t *wide, size_t count)
{
    wchar_t full[WideMax];
    if (!WideFullPath(path, full))
        return false;
    const wchar_t *prefix = LongPrefix;
    const wchar_t *rest = full;
    if (wcsncmp(full, LongPrefix, 4) == 0 || wcsncmp(full, L"\\\\.\\", 4) == 0) {
        prefix = L"";
    } else if (full[0] == L'\\' && full[1] == L'\\') {
        // The two leading backslashes are replaced by the prefix: \\server\share\f becomes
        // \\?\UNC\server\share\f.
        prefix = UncPrefix;
        rest = full + 2;
    }
    size_t a = wcslen(prefix), b = wcslen(rest);
    if (a + b + 1 > count)
        return false;
    wmemcpy(wide, prefix, a);
    wmemcpy(wide + a, rest, b + 1);
    return true;
}

extern "C" bool FullPath(const char *path, char *full, size_t size)
{
    wchar_t wide[WideMax];
    return WideFullPath(path, wide) && WideCharToMultiByte(CP_ACP, 0, wide, -1, full, (int)size, nullptr, nullptr) != 0;
}

extern "C" bool CreateParentFolders(const char *path)
{
    wchar_t wide[WideMax];
    return ExtendedPath(path, wide, WideMax) && CreateParentFoldersAt(wide);
}

extern "C" bool CreateParentFoldersAt(const wchar_t *path)
{
    wchar_t wide[WideMax];
    size_t length = wcslen(path);
    // UncPrefix begins with the same four units, so this test admits both long forms.
    if (length >= WideMax || wcsncmp(path, LongPrefix, 4) != 0)
        return false;
    wmemcpy(wide, path, length + 1);
    // Past the prefix and the root ("C:\" or "server\share\"), each folder
    // in turn; the last part is the file's own name.
    size_t start = wcsncmp(wide, UncPrefix, 8) == 0 ? 8 : 4;
    int root = start == 8 ? 2 : 1;
    for (wchar_t *p = wide + start; *p != L'\0'; ++p) {
        // root drops only at a backslash. For \\?\C:\a\b.txt the one after "C:" is skipped and the
        // next cuts the text to \\?\C:\a; a UNC path skips two, after server and share.
        if (*p != L'\\' || root-- > 0)
            continue;
        *p = L'\0';
        // An existing folder can also fail with another error, such as access denied, so IsFolder
        // has the last word. GetLastError has to be read before that call can change it.
        bool made = CreateDirectoryW(wide, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS || IsFolder(wide);
        *p = L'\\';
        if (!made)
            return false;
    }
    return true;
}

extern "C" bool ParentFolderExists(const char *path)
{
    wchar_t wide[WideMax];
    return ExtendedPath(path, wide, WideMax) && ParentFolderExistsAt(wide);
}

extern "C" bool ParentFolderExistsAt(const wchar_t *path)
{
    wchar_t parent[WideMax];
    return WideParent(path, parent, WideMax) && IsFolder(parent);
}
