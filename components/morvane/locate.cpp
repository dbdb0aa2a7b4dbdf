// scmModLocateFile: the file that a binding rule names.
//
// Search order: the rule's own directory when it names one, then the
// application's directory, then each directory of MORVANE_PATH (separated
// by ";"). Within a directory the names that match the pattern, without
// regard to letter case, are tried in order of their folded spelling. A
// rule's "platform", "type" and "version" keys, when present, must all be
// met by the identification string the file declares:
//   @(#);...;platform=w3;type=DIF;version=1.20;...
// where a version is major.minor in hexadecimal and the rule gives
// "low..high" (inclusive) or a single version. The first file that meets
// them is the answer.
#include <windows.h>
#include <algorithm>
#include <string.h>
#include <string>
#include <vector>

#include "handles.h"
#include "handout.h"
#include "paths.h"
#include "rules.h"
#include "text.h"

namespace {

const char Marker[] = "@(#);";
const size_t IdentificationMax = 1023;
const DWORD CandidateSizeMax = 64u << 20;

struct Wanted {
    const char *Platform;  // null: any
    const char *Type;      // null: any
    bool Versioned;
    uint32_t Low;
    uint32_t High;
};

struct Declared {
    char Text[IdentificationMax + 1];
    const char *Platform;
    const char *Type;
    const char *Version;
};

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = FoldLower(c);
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

// "major.minor", each one to four hexadecimal digits, as major << 16 | minor.
bool ParseVersion(const char *text, const char *end, uint32_t *value)
{
    uint32_t parts[2] = {0, 0};
    int part = 0;
    int digits = 0;
    for (const char *p = text; p != end; ++p) {
        if (*p == '.' && part == 0 && digits > 0) {
            part = 1;
            digits = 0;
            continue;
        }
        int d = HexDigit(*p);
        if (d < 0 || ++digits > 4)
            return false;
        parts[part] = parts[part] << 4 | (uint32_t)d;
    }
    if (part != 1 || digits == 0)
        return false;
    *value = parts[0] << 16 | parts[1];
    return true;
}

bool ParseWanted(const ParsedRule *rule, Wanted *wanted)
{
    wanted->Platform = RuleValue(rule, "platform");
    wanted->Type = RuleValue(rule, "type");
    const char *range = RuleValue(rule, "version");
    wanted->Versioned = range != nullptr;
    if (range == nullptr)
        return true;
    const char *end = range + strlen(range);
    const char *dots = strstr(range, "..");
    if (dots == nullptr)
        return ParseVersion(range, end, &wanted->Low) && (wanted->High = wanted->Low, true);
    return ParseVersion(range, dots, &wanted->Low) && ParseVersion(dots + 2, end, &wanted->High) &&
           wanted->Low <= wanted->High;
}

bool Matches(const char *pattern, const char *name)
{
    // Wildcard match, '*' any run and '?' one character, backtracking to
    // the last '*' on a mismatch.
    const char *star = nullptr;
    const char *resume = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || (*pattern != '\0' && FoldLower(*pattern) == FoldLower(*name))) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

void ParseDeclared(Declared *declared)
{
    declared->Platform = declared->Type = declared->Version = nullptr;
    char *field = declared->Text;
    while (field != nullptr) {
        char *next = strchr(field, ';');
        if (next != nullptr)
            *next++ = '\0';
        char *equals = strchr(field, '=');
        if (equals != nullptr) {
            *equals = '\0';
            const char *value = equals + 1;
            if (EqualNoCase(field, "platform"))
                declared->Platform = value;
            else if (EqualNoCase(field, "type"))
                declared->Type = value;
            else if (EqualNoCase(field, "version"))
                declared->Version = value;
        }
        field = next;
    }
}

// The identification string of a 32-bit Windows image, if it has one.
bool ReadDeclared(const char *path, Declared *declared)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool found = false;
    DWORD size = GetFileSize(file, nullptr);
    HANDLE mapping = nullptr;
    const char *view = nullptr;
    if (size != INVALID_FILE_SIZE && size >= 2 && size <= CandidateSizeMax)
        mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping != nullptr)
        view = (const char *)MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (view != nullptr && view[0] == 'M' && view[1] == 'Z') {
        const char *end = view + size;
        // The marker may also occur as plain text (this component's own
        // search key, for one); the first occurrence that declares a type
        // is the identification string.
        const char *at = view;
        while (!found && (at = std::search(at, end, Marker, Marker + sizeof Marker - 1)) != end) {
            size_t length = 0;
            while (at + length < end && at[length] != '\0' && length < IdentificationMax)
                ++length;
            memcpy(declared->Text, at, length);
            declared->Text[length] = '\0';
            ParseDeclared(declared);
            found = declared->Type != nullptr;
            at += sizeof Marker - 1;
        }
    }
    if (view != nullptr)
        UnmapViewOfFile(view);
    if (mapping != nullptr)
        CloseHandle(mapping);
    CloseHandle(file);
    return found;
}

bool Qualifies(const char *path, const Wanted *wanted)
{
    if (wanted->Platform == nullptr && wanted->Type == nullptr && !wanted->Versioned)
        return true;
    Declared declared;
    if (!ReadDeclared(path, &declared))
        return false;
    if (wanted->Platform != nullptr &&
        (declared.Platform == nullptr || !EqualNoCase(declared.Platform, wanted->Platform)))
        return false;
    if (wanted->Type != nullptr && (declared.Type == nullptr || !EqualNoCase(declared.Type, wanted->Type)))
        return false;
    if (wanted->Versioned) {
        uint32_t version;
        if (declared.Version == nullptr ||
            !ParseVersion(declared.Version, declared.Version + strlen(declared.Version), &version))
            return false;
        if (version < wanted->Low || version > wanted->High)
            return false;
    }
    return true;
}

std::string Join(const std::string &directory, const char *name)
{
    std::string path = directory;
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        path += '\\';
    return path + name;
}

// The first file in one directory that the rule accepts, as a full path.
bool SearchDirectory(const std::string &directory, const ParsedRule *rule, const Wanted *wanted,
                     std::string *found)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(Join(directory, "*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && Matches(rule->Pattern, entry.cFileName))
            names.push_back(entry.cFileName);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    // The order of a directory listing is the file system's: sort it.
    std::sort(names.begin(), names.end(),
              [](const std::string &a, const std::string &b) { return CompareNames(a.c_str(), b.c_str()) < 0; });
    for (const std::string &name : names) {
        std::string path = Join(directory, name.c_str());
        if (!Qualifies(path.c_str(), wanted))
            continue;
        char full[MAX_PATH];
        DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
        if (length == 0 || length >= sizeof full)
            continue;
        *found = full;
        return true;
    }
    return false;
}

std::vector<std::string> SearchOrder(const ParsedRule *rule)
{
    std::vector<std::string> directories;
    if (rule->Directory[0] != '\0')
        directories.push_back(rule->Directory);
    char directory[MAX_PATH];
    if (ApplicationDirectory(directory))
        directories.push_back(directory);
    DWORD size = GetEnvironmentVariableA(MORVANE_PATH_VARIABLE, nullptr, 0);
    std::string list(size, '\0');
    if (size > 0 && GetEnvironmentVariableA(MORVANE_PATH_VARIABLE, &list[0], size) == size - 1) {
        list.resize(size - 1);
        for (size_t start = 0; start <= list.size();) {
            size_t end = list.find(';', start);
            if (end == std::string::npos)
                end = list.size();
            if (end > start)
                directories.push_back(list.substr(start, end - start));
            start = end + 1;
        }
    }
    return directories;
}

}  // namespace

extern "C" uint32_t __stdcall scmModLocateFile(int32_t handle, void *reserved, const char *rule, char **path)
{
    if (path == nullptr)
        return Morvane_StatusScmBadArgument;
    *path = nullptr;
    if (!ServicesHandleValid(handle))
        return Morvane_StatusScmBadHandle;
    if (reserved != nullptr || rule == nullptr)
        return Morvane_StatusScmBadArgument;
    ParsedRule parsed;
    Wanted wanted;
    uint32_t status = ParseRule(rule, &parsed);
    if (status != 0)
        return status;
    if (!ParseWanted(&parsed, &wanted))
        return Morvane_StatusScmBadRule;
    std::string found;
    for (const std::string &directory : SearchOrder(&parsed)) {
        if (SearchDirectory(directory, &parsed, &wanted, &found)) {
            *path = HandOutString(found.c_str());
            return *path != nullptr ? 0 : Morvane_StatusScmNoMemory;
        }
    }
    return Morvane_StatusScmNoMatch;
}
