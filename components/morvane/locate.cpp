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
#include "image.h"
#include "locate_trace.h"
#include "morvane_trace.h"
#include "paths.h"
#include "rules.h"
#include "text.h"

namespace {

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

// Into Platform, Type and Version, which Judge has set to "".
void ParseDeclared(Declared *declared)
{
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

// The checks in order: the file's headers, its identification string
// (what InspectImage found, in declared->Text), then what the string
// declares against what the rule wants.
uint32_t Judge(ImageResult image, const Wanted *wanted, Declared *declared)
{
    declared->Platform = declared->Type = declared->Version = "";
    switch (image) {
    case ImageUnreadable:
        return MORVANE_CANDIDATE_UNREADABLE;
    case ImageNotDll:
        return MORVANE_CANDIDATE_NOT_DLL;
    case ImageNoIdentification:
        if (wanted->Platform == nullptr && wanted->Type == nullptr && !wanted->Versioned)
            return MORVANE_CANDIDATE_CHOSEN;
        return MORVANE_CANDIDATE_NO_IDENTIFICATION;
    case ImageIdentified:
        break;
    }
    ParseDeclared(declared);
    if (wanted->Platform != nullptr && !EqualNoCase(declared->Platform, wanted->Platform))
        return MORVANE_CANDIDATE_OTHER_PLATFORM;
    if (wanted->Type != nullptr && !EqualNoCase(declared->Type, wanted->Type))
        return MORVANE_CANDIDATE_OTHER_TYPE;
    if (wanted->Versioned) {
        uint32_t version;
        if (!ParseVersion(declared->Version, declared->Version + strlen(declared->Version), &version))
            return MORVANE_CANDIDATE_NO_VERSION;
        if (version < wanted->Low)
            return MORVANE_CANDIDATE_VERSION_BELOW;
        if (version > wanted->High)
            return MORVANE_CANDIDATE_VERSION_ABOVE;
    }
    return MORVANE_CANDIDATE_CHOSEN;
}

// Where the steps of one search are told; a null sink hears nothing.
struct Listener {
    MorvaneTraceSink Sink;
    void *Context;
};

void Tell(const Listener *listener, uint32_t step, uint32_t verdict, uint32_t status, const char *text,
          const Declared *declared = nullptr)
{
    if (listener->Sink == nullptr)
        return;
    MorvaneTraceStep s = {sizeof s, step, verdict, status, text, "", "", ""};
    if (declared != nullptr) {
        s.Platform = declared->Platform;
        s.Type = declared->Type;
        s.Version = declared->Version;
    }
    listener->Sink(listener->Context, &s);
}

std::string Join(const std::string &directory, const char *name)
{
    std::string path = directory;
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        path += '\\';
    return path + name;
}

// What stands at a folder of the search order: one to search, or why not.
uint32_t FolderVerdict(const std::string &directory, DWORD *error)
{
    *error = 0;
    DWORD attributes = GetFileAttributesA(directory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        *error = GetLastError();
        return (*error == ERROR_FILE_NOT_FOUND || *error == ERROR_PATH_NOT_FOUND || *error == ERROR_INVALID_NAME ||
                *error == ERROR_BAD_NETPATH || *error == ERROR_NOT_READY)
                   ? MORVANE_FOLDER_MISSING
                   : MORVANE_FOLDER_UNREADABLE;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? MORVANE_FOLDER_SEARCHED : MORVANE_FOLDER_NOT_A_FOLDER;
}

// The first file in one directory that the rule accepts, as a full path.
bool SearchDirectory(const std::string &directory, const ParsedRule *rule, const Wanted *wanted,
                     const Listener *listener, std::string *found)
{
    DWORD error = 0;
    uint32_t verdict = FolderVerdict(directory, &error);
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE search = INVALID_HANDLE_VALUE;
    if (verdict == MORVANE_FOLDER_SEARCHED) {
        search = FindFirstFileA(Join(directory, "*").c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) {
            error = GetLastError();
            verdict = MORVANE_FOLDER_UNREADABLE;
        }
    }
    Tell(listener, MORVANE_STEP_FOLDER, verdict, error, directory.c_str());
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
    ImageScratch scratch;
    OpenImageScratch(&scratch);
    bool chosen = false;
    for (size_t i = 0; i < names.size() && !chosen; ++i) {
        std::string path = Join(directory, names[i].c_str());
        Declared declared;
        ImageResult image = InspectImage(&scratch, path.c_str(), declared.Text);
        uint32_t judged = Judge(image, wanted, &declared);
        char full[MAX_PATH];
        DWORD length = 0;
        if (judged == MORVANE_CANDIDATE_CHOSEN) {
            length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
            if (length == 0 || length >= sizeof full)
                judged = MORVANE_CANDIDATE_PATH_TOO_LONG;
        }
        Tell(listener, MORVANE_STEP_CANDIDATE, judged, 0, path.c_str(), &declared);
        if (judged == MORVANE_CANDIDATE_CHOSEN) {
            *found = full;
            chosen = true;
        }
    }
    CloseImageScratch(&scratch);
    return chosen;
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

// One search, told step by step.
uint32_t Locate(int32_t handle, const char *rule, const Listener *listener, std::string *found)
{
    if (!ServicesHandleValid(handle))
        return Morvane_StatusScmBadHandle;
    if (rule == nullptr)
        return Morvane_StatusScmBadArgument;
    Tell(listener, MORVANE_STEP_RULE, 0, 0, rule);
    ParsedRule parsed;
    Wanted wanted;
    uint32_t status = ParseRule(rule, &parsed);
    if (status == 0 && !ParseWanted(&parsed, &wanted))
        status = Morvane_StatusScmBadRule;
    if (status == 0) {
        status = Morvane_StatusScmNoMatch;
        for (const std::string &directory : SearchOrder(&parsed)) {
            if (SearchDirectory(directory, &parsed, &wanted, listener, found)) {
                status = 0;
                break;
            }
        }
    }
    Tell(listener, MORVANE_STEP_RESULT, 0, status, status == 0 ? found->c_str() : "");
    return status;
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
    LocatorTrace trace;
    Listener listener = {nullptr, nullptr};
    if (OpenLocatorTrace(handle, &trace)) {
        listener.Sink = WriteTraceStep;
        listener.Context = &trace;
    }
    std::string found;
    uint32_t status = Locate(handle, rule, &listener, &found);
    CloseLocatorTrace(&trace);
    if (status != 0)
        return status;
    *path = HandOutString(found.c_str());
    return *path != nullptr ? 0 : Morvane_StatusScmNoMemory;
}

extern "C" uint32_t __stdcall scmModLocateExplain(int32_t handle, const char *rule, MorvaneTraceSink sink,
                                                  void *context)
{
    Listener listener = {sink, context};
    std::string found;
    return Locate(handle, rule, &listener, &found);
}
