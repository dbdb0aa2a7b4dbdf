#include "library_search.h"

#include <windows.h>
#include <string.h>
#include <wchar.h>

#include "path_list_parse.h"

namespace {

bool IsFile(const wchar_t *path)
{
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The text of one search.
struct Search {
    const wchar_t *FileName;
    size_t NameLength;
    wchar_t *Path;
    size_t Size;
    SearchObserver Seen;
    void *Context;
};

// A folder of `length` units joined with the file name, when it fits and
// names an existing file.
bool TryFolder(const Search &s, SearchPlace place, const wchar_t *folder, size_t length)
{
    if (length == 0)
        return false;
    if (s.Seen != nullptr)
        s.Seen(s.Context, place, folder, length);
    bool separated = folder[length - 1] == L'\\' || folder[length - 1] == L'/';
    if (length + (separated ? 0 : 1) + s.NameLength + 1 > s.Size)
        return false;
    memcpy(s.Path, folder, length * sizeof *folder);
    if (!separated)
        s.Path[length++] = L'\\';
    memcpy(s.Path + length, s.FileName, (s.NameLength + 1) * sizeof *s.FileName);
    return IsFile(s.Path);
}

// A folder that a call of `Get` writes, when it has one that fits and
// names its drive or share (a relative one would be the current folder's).
template <typename Get> bool TryGiven(const Search &s, SearchPlace place, Get get)
{
    wchar_t folder[MAX_PATH];
    DWORD length = get(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH && IsAbsoluteFolder((const char16_t *)folder, length) &&
           TryFolder(s, place, folder, length);
}

bool TryPathFolders(const Search &s)
{
    DWORD needed = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (needed == 0)
        return false;
    wchar_t *list = (wchar_t *)HeapAlloc(GetProcessHeap(), 0, needed * sizeof(wchar_t));
    if (list == nullptr)
        return false;
    bool found = false;
    DWORD length = GetEnvironmentVariableW(L"PATH", list, needed);
    if (length > 0 && length < needed) {
        // wchar_t is char16_t's twin on Windows: the reader takes the units.
        const char16_t *units = (const char16_t *)list;
        size_t at = 0, start, entryLength;
        while (!found && NextPathEntry(units, &at, &start, &entryLength))
            found = IsAbsoluteFolder(units + start, entryLength) &&
                    TryFolder(s, SearchPathFolder, list + start, entryLength);
    }
    HeapFree(GetProcessHeap(), 0, list);
    return found;
}

// Into the ANSI code page with nothing replaced; false when a character
// has no form of its own there (or the result does not fit).
bool ToAnsi(const wchar_t *text, char *ansi, size_t size)
{
    UINT codePage = GetACP();
    BOOL replaced = FALSE;
    // UTF-8 writes every character and takes no replacement flags.
    bool utf8 = codePage == CP_UTF8;
    int written = WideCharToMultiByte(codePage, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, text, -1, ansi, (int)size, nullptr,
                                      utf8 ? nullptr : &replaced);
    return written > 0 && !replaced;
}

}  // namespace

bool SearchLibrary(const wchar_t *fileName, wchar_t *path, size_t size, SearchObserver seen, void *context)
{
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide text is UTF-16");
    // The one already loaded is the one the process uses; a load of its
    // full path takes a reference on it.
    HMODULE loaded = GetModuleHandleW(fileName);
    if (loaded != nullptr) {
        DWORD length = GetModuleFileNameW(loaded, path, (DWORD)size);
        if (length > 0 && length < size)
            return true;
    }

    Search s = {fileName, wcslen(fileName), path, size, seen, context};
    wchar_t program[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        while (length > 0 && program[length - 1] != L'\\' && program[length - 1] != L'/')
            --length;
        // The folder without its separator, as it is shown.
        if (length > 0)
            --length;
        if (TryFolder(s, SearchProgramFolder, program, length))
            return true;
    }
    return TryGiven(s, SearchDllDirectory, [](wchar_t *f, DWORD n) { return GetDllDirectoryW(n, f); }) ||
           TryGiven(s, SearchSystemFolder, [](wchar_t *f, DWORD n) { return GetSystemDirectoryW(f, n); }) ||
           TryGiven(s, SearchWindowsFolder, [](wchar_t *f, DWORD n) { return GetWindowsDirectoryW(f, n); }) ||
           TryPathFolders(s);
}

bool AnsiFormOfPath(const wchar_t *path, char *ansi, size_t size)
{
    if (ToAnsi(path, ansi, size))
        return true;
    wchar_t shortPath[MAX_PATH];
    DWORD length = GetShortPathNameW(path, shortPath, MAX_PATH);
    return length > 0 && length < MAX_PATH && ToAnsi(shortPath, ansi, size);
}
