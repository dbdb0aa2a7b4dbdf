#include "component_files.h"

#include <windows.h>

#include "wide_text.h"

namespace {

const wchar_t LongPrefix[] = L"\\\\?\\";
const wchar_t UncPrefix[] = L"\\\\?\\UNC\\";
const size_t WideMax = COMPONENT_PATH_MAX;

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

bool IsFolder(const wchar_t *wide)
{
    DWORD attributes = GetFileAttributesW(wide);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A text the system writes into a buffer it sizes first: false when it
// has none, or when it changed between the two calls.
template <typename Ask> bool SizedText(Ask ask, std::wstring *text)
{
    DWORD size = ask(nullptr, 0);
    if (size == 0)
        return false;
    text->assign(size, L'\0');
    DWORD length = ask(&(*text)[0], size);
    if (length == 0 || length >= size)
        return false;
    text->resize(length);
    return true;
}

}  // namespace

bool EnvironmentText(const wchar_t *name, std::wstring *value)
{
    return SizedText([&](wchar_t *into, DWORD size) { return GetEnvironmentVariableW(name, into, size); }, value);
}

bool ModuleFolder(const void *module, std::wstring *folder)
{
    std::wstring path(32768, L'\0');
    DWORD length = GetModuleFileNameW((HMODULE)module, &path[0], (DWORD)path.size());
    if (length == 0 || length >= path.size())
        return false;
    size_t slash = path.rfind(L'\\', length);
    if (slash == std::wstring::npos)
        return false;
    *folder = path.substr(0, slash);
    return true;
}

ComponentPathKind ComponentFilePath(const wchar_t *variable, const wchar_t *fileName, const void *module, size_t limit,
                                    std::wstring *path)
{
    ComponentPathKind kind = ComponentPathVariable;
    if (variable == nullptr || !EnvironmentText(variable, path)) {
        std::wstring base;
        if (!EnvironmentText(L"LOCALAPPDATA", &base) && !ModuleFolder(module, &base))
            return ComponentPathNone;
        *path = base + L"\\" COMPONENT_FOLDER L"\\" + fileName;
        kind = ComponentPathDefault;
    }
    return path->size() < limit ? kind : ComponentPathTooLong;
}

bool LongFormPath(const std::wstring &path, std::wstring *full)
{
    std::wstring made;
    if (!SizedText([&](wchar_t *into, DWORD size) { return GetFullPathNameW(path.c_str(), size, into, nullptr); },
                   &made))
        return false;
    if (made.compare(0, 4, LongPrefix) == 0 || made.compare(0, 4, L"\\\\.\\") == 0)
        *full = made;
    else if (made.compare(0, 2, L"\\\\") == 0)
        *full = UncPrefix + made.substr(2);
    else
        *full = LongPrefix + made;
    return true;
}

std::wstring PlainPath(const std::wstring &full)
{
    if (full.compare(0, 8, UncPrefix) == 0)
        return L"\\\\" + full.substr(8);
    if (full.compare(0, 4, LongPrefix) == 0)
        return full.substr(4);
    return full;
}

bool CodePagePath(const std::wstring &path, std::string *ansi)
{
    if (AnsiOf(PlainPath(path), ansi))
        return true;
    for (size_t cut = path.size(); cut != std::wstring::npos && cut > 4; cut = path.rfind(L'\\', cut - 1)) {
        std::wstring head = path.substr(0, cut);
        std::wstring brief;
        if (!SizedText([&](wchar_t *into, DWORD size) { return GetShortPathNameW(head.c_str(), into, size); }, &brief))
            continue;
        if (AnsiOf(PlainPath(brief + path.substr(cut)), ansi))
            return true;
        break;
    }
    ansi->clear();
    return false;
}

bool CreateParentFoldersAt(const wchar_t *path)
{
    wchar_t wide[WideMax];
    size_t length = wcslen(path);
    if (length >= WideMax || wcsncmp(path, LongPrefix, 4) != 0)
        return false;
    wmemcpy(wide, path, length + 1);
    // Past the prefix and the root ("C:\" or "server\share\"), each folder
    // in turn; the last part is the file's own name.
    size_t start = wcsncmp(wide, UncPrefix, 8) == 0 ? 8 : 4;
    int root = start == 8 ? 2 : 1;
    for (wchar_t *p = wide + start; *p != L'\0'; ++p) {
        if (*p != L'\\' || root-- > 0)
            continue;
        *p = L'\0';
        bool made = CreateDirectoryW(wide, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS || IsFolder(wide);
        *p = L'\\';
        if (!made)
            return false;
    }
    return true;
}

bool ParentFolderExistsAt(const wchar_t *path)
{
    wchar_t parent[WideMax];
    return WideParent(path, parent, WideMax) && IsFolder(parent);
}
