/*
 * Locates the component's folders and files and rewrites wide paths for ANSI or long-path callers.
 * The Win32 text calls run twice, once for the size and once to fill, and a zero or overflowing
 * answer is a failure. Outputs may hold scratch text by then, so go by the returned bool.
 */
#include "paths.h"

#include <windows.h>

#include "morvane.h"

// The module this code is linked into.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// The folder of a module (null: the program).
bool ModuleFolderW(HMODULE module, std::wstring *folder)
{
    std::wstring path(32768, L'\0');
    DWORD length = GetModuleFileNameW(module, &path[0], (DWORD)path.size());
    // A path that does not fit is cut and its length reported as the buffer size, so equality is a
    // failure too.
    if (length == 0 || length >= path.size())
        return false;
    path.resize(length);
    size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos)
        return false;
    *folder = path.substr(0, slash);
    return true;
}

}  // namespace

bool ApplicationFolder(std::wstring *folder)
{
    return ModuleFolderW(nullptr, folder);
}

bool EnvironmentText(const wchar_t *name, std::wstring *value)
{
    DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return false;
    value->assign(size, L'\0');
    DWORD length = GetEnvironmentVariableW(name, &(*value)[0], size);
    // The first call counted the terminator and this one does not: a variable set to nothing gives
    // size 1 and length 0, and so counts as not set. A length of size or more means the value grew
    // between the calls.
    if (length == 0 || length >= size)
        return false;
    value->resize(length);
    return true;
}

bool ExactCodePageText(const std::wstring &text, std::string *ansi)
{
    if (text.empty()) {
        ansi->clear();
        return true;
    }
    BOOL replaced = FALSE;
    int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), (int)text.size(), nullptr, 0, nullptr,
                                   &replaced);
    if (size <= 0 || replaced)
        return false;
    ansi->assign((size_t)size, '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), (int)text.size(), &(*ansi)[0], size, nullptr,
                        &replaced);
    // Back again to the same text: nothing was mapped to a look-alike.
    std::wstring back((size_t)size, L'\0');
    int length = MultiByteToWideChar(CP_ACP, 0, ansi->c_str(), size, &back[0], size);
    return !replaced && length > 0 && back.compare(0, (size_t)length, text) == 0 && (size_t)length == text.size();
}

std::string ShownText(const std::wstring &text)
{
    std::string ansi;
    if (ExactCodePageText(text, &ansi))
        return ansi;
    ansi.clear();
    // One unwritable character fails the whole text, so each unit is tried alone and only the
    // failing ones become '?'.
    for (wchar_t c : text) {
        std::string one;
        ansi += ExactCodePageText(std::wstring(1, c), &one) ? one : "?";
    }
    return ansi;
}

bool CodePagePath(const std::wstring &path, std::string *ansi)
{
    if (ExactCodePageText(path, ansi))
        return true;
    DWORD size = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (size == 0)
        return false;
    std::wstring brief(size, L'\0');
    DWORD length = GetShortPathNameW(path.c_str(), &brief[0], size);
    if (length == 0 || length >= size)
        return false;
    // The short form is checked as well, since a volume without short names can give the long name
    // back.
    brief.resize(length);
    return ExactCodePageText(brief, ansi);
}

bool LongFormPath(const std::wstring &path, std::wstring *full)
{
    DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return false;
    std::wstring made(size, L'\0');
    DWORD length = GetFullPathNameW(path.c_str(), size, &made[0], nullptr);
    if (length == 0 || length >= size)
        return false;
    made.resize(length);
    // The prefix turns off Windows' own resolving of a path, so it goes on only after
    // GetFullPathNameW: C:\a becomes \\?\C:\a, and \\srv\share becomes \\?\UNC\srv\share.
    if (made.compare(0, 4, L"\\\\?\\") == 0 || made.compare(0, 4, L"\\\\.\\") == 0)
        *full = made;
    else if (made.compare(0, 2, L"\\\\") == 0)
        *full = L"\\\\?\\UNC\\" + made.substr(2);
    else
        *full = L"\\\\?\\" + made;
    return true;
}

// MORVANE_LOG names the file; otherwise it lies under the user's local
// application data, or under the component's folder when that is not set.
ComponentPathKind EventLogPath(std::wstring *path)
{
    // A name that is too long is reported as such and does not fall back to the default place.
    if (EnvironmentText(L"" MORVANE_LOG_VARIABLE, path) && !path->empty())
        return path->size() < COMPONENT_PATH_MAX ? ComponentPathVariable : ComponentPathTooLong;
    std::wstring base;
    // The address of __ImageBase is the handle of the module holding this code, so this is not the
    // program's folder when that module is a DLL elsewhere.
    if (!EnvironmentText(L"LOCALAPPDATA", &base) && !ModuleFolderW((HMODULE)&__ImageBase, &base))
        return ComponentPathNone;
    *path = base + L"\\" COMPONENT_FOLDER L"\\" MORVANE_LOG_FILE;
    return path->size() < COMPONENT_PATH_MAX ? ComponentPathDefault : ComponentPathTooLong;
}
