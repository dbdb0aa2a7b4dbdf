// scmModLocateFile: the file that a binding rule names.
//
// Search order: the rule's own directory when it names one, then the
// application's directory, then each absolute directory of MORVANE_PATH
// (separated by ";"; a relative one is skipped, for it would be found from
// wherever the program was started). Within a directory the names that
// match the pattern, without regard to letter case, are tried in order of
// their folded spelling. A rule's "platform", "type" and "version" keys,
// when present, must all be met by the identification string the file
// declares:
//   @(#);...;platform=w3;type=DIF;version=1.20;...
// where a version is major.minor in hexadecimal and the rule gives
// "low..high" (inclusive) or a single version. The first file that meets
// them is the answer. Paths are wide text throughout; only the answer is
// made ANSI, the interface's text. scmModLocateFile loads the answer
// itself, from the file still held open since its inspection, and keeps it
// loaded until the answer is given back: the caller's load of the answer
// then finds that very module.
#include <windows.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <vector>

#include "component_files.h"
#include "handles.h"
#include "handout.h"
#include "image.h"
#include "locate_trace.h"
#include "morvane.h"
#include "morvane_trace.h"
#include "rule_parse.h"
#include "search_list_parse.h"
#include "signature.h"
#include "trust_policy.h"
#include "verdict_cache.h"
#include "wide_text.h"

namespace {

const char16_t *Units(const std::wstring &text) { return (const char16_t *)text.c_str(); }

// Where the steps of one search are told; a null sink hears nothing.
struct Listener {
    MorvaneTraceSink Sink;
    void *Context;
};

void Tell(const Listener *listener, uint32_t step, uint32_t verdict, uint32_t status, const char *text,
          const Declared *declared = nullptr, const char *signer = "")
{
    if (listener->Sink == nullptr)
        return;
    MorvaneTraceStep s = {sizeof s, step, verdict, status, text, "", "", "", signer};
    if (declared != nullptr) {
        s.Platform = declared->Platform;
        s.Type = declared->Type;
        s.Version = declared->Version;
    }
    listener->Sink(listener->Context, &s);
}

void TellPath(const Listener *listener, uint32_t step, uint32_t verdict, uint32_t status, const std::wstring &path,
              const Declared *declared = nullptr, const std::string &signer = "")
{
    if (listener->Sink != nullptr)
        Tell(listener, step, verdict, status, AnsiShown(path).c_str(), declared,
             AnsiShown(WideOfUtf8(signer)).c_str());
}

std::wstring Join(const std::wstring &directory, const std::wstring &name)
{
    std::wstring path = directory;
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/')
        path += L'\\';
    return path + name;
}

// What stands at a folder of the search order: one to search, or why not.
uint32_t FolderVerdict(const std::wstring &directory, DWORD *error)
{
    *error = 0;
    DWORD attributes = GetFileAttributesW(directory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        *error = GetLastError();
        return (*error == ERROR_FILE_NOT_FOUND || *error == ERROR_PATH_NOT_FOUND || *error == ERROR_INVALID_NAME ||
                *error == ERROR_BAD_NETPATH || *error == ERROR_NOT_READY)
                   ? MORVANE_FOLDER_MISSING
                   : MORVANE_FOLDER_UNREADABLE;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? MORVANE_FOLDER_SEARCHED : MORVANE_FOLDER_NOT_A_FOLDER;
}

struct Folder {
    std::wstring Path;
    bool Relative;  // told, never searched
};

// The answer for the caller, which loads it with LoadLibraryA: the full
// path in the code page, or its short form; MAX_PATH bytes at most.
uint32_t Answer(const std::wstring &path, std::string *found)
{
    wchar_t full[MAX_PATH];
    DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH)
        return MORVANE_CANDIDATE_PATH_TOO_LONG;
    if (!CodePagePath(full, found))
        return MORVANE_CANDIDATE_PATH_NOT_IN_CODE_PAGE;
    return found->size() < MAX_PATH ? MORVANE_CANDIDATE_CHOSEN : MORVANE_CANDIDATE_PATH_TOO_LONG;
}

// A file of a folder's listing, as the walk found it.
struct Listed {
    std::wstring Name;
    uint64_t Size, Written, Created;
    bool Link;
};

uint64_t Ticks(const FILETIME &t)
{
    return (uint64_t)t.dwHighDateTime << 32 | t.dwLowDateTime;
}

std::u16string Path16(const std::wstring &path)
{
    return std::u16string((const char16_t *)path.data(), path.size());
}

// What a search that loads its choice keeps until the answer is given
// back: the module, and the inspected file held open.
struct Chosen {
    void *Module;
    void *File;
};

void LetGo(Chosen *chosen)
{
    if (chosen->Module != nullptr)
        FreeLibrary((HMODULE)chosen->Module);
    if (chosen->File != nullptr)
        CloseHandle((HANDLE)chosen->File);
    *chosen = {nullptr, nullptr};
}

// Loads the chosen file by the answer the caller will load it by, so that
// the caller's load finds this module, and reads the loaded image as the
// file was read: a file replaced or changed after its inspection (past
// what holding it open prevents: another system's writer on a share)
// reads otherwise, and is let go. A load that fails is left to the
// caller's own, which reports why.
uint32_t LoadAsInspected(ImageScratch *scratch, const std::string &answer, ImageResult inspected,
                         const char *identification, Chosen *chosen)
{
    UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(answer.c_str());
    SetErrorMode(previous);
    if (module == nullptr)
        return MORVANE_CANDIDATE_CHOSEN;
    char loaded[IdentificationMax + 1];
    if (InspectLoadedImage(scratch, module, loaded) == inspected && strcmp(loaded, identification) == 0) {
        chosen->Module = module;
        return MORVANE_CANDIDATE_CHOSEN;
    }
    FreeLibrary(module);
    return MORVANE_CANDIDATE_CHANGED;
}

// The first file in one directory that the rule accepts: 0 and its path,
// StatusScmNoMatch, or the status of a chosen file that cannot be handed
// out. With `chosen`, the file is loaded as it was inspected (LoadAsInspected).
uint32_t SearchDirectory(const Folder &folder, const std::wstring &pattern, const Wanted *wanted,
                         const TrustPolicy *policy, const Listener *listener, VerdictCache *cache, std::string *found,
                         Chosen *chosen)
{
    const std::wstring &directory = folder.Path;
    if (folder.Relative) {
        TellPath(listener, MORVANE_STEP_FOLDER, MORVANE_FOLDER_RELATIVE, 0, directory);
        return Morvane_StatusScmNoMatch;
    }
    DWORD error = 0;
    uint32_t verdict = FolderVerdict(directory, &error);
    WIN32_FIND_DATAW entry;
    HANDLE search = INVALID_HANDLE_VALUE;
    if (verdict == MORVANE_FOLDER_SEARCHED) {
        search = FindFirstFileW(Join(directory, L"*").c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) {
            error = GetLastError();
            verdict = MORVANE_FOLDER_UNREADABLE;
        }
    }
    TellPath(listener, MORVANE_STEP_FOLDER, verdict, error, directory);
    if (search == INVALID_HANDLE_VALUE)
        return Morvane_StatusScmNoMatch;
    WalkedFolder(cache, Path16(Join(directory, L"")));
    std::vector<Listed> names;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && PatternMatches(Units(pattern), (const char16_t *)entry.cFileName))
            names.push_back({entry.cFileName, (uint64_t)entry.nFileSizeHigh << 32 | entry.nFileSizeLow,
                             Ticks(entry.ftLastWriteTime), Ticks(entry.ftCreationTime),
                             (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    // The order of a directory listing is the file system's: sort it.
    std::sort(names.begin(), names.end(), [](const Listed &a, const Listed &b) {
        return CompareCandidateNames(Units(a.Name), Units(b.Name)) < 0;
    });
    ImageScratch scratch;
    OpenImageScratch(&scratch);
    uint32_t status = Morvane_StatusScmNoMatch;
    size_t i = 0;
    for (; i < names.size() && status == Morvane_StatusScmNoMatch; ++i) {
        const Listed &listed = names[i];
        std::wstring path = Join(directory, listed.Name);
        Declared declared;
        // Passed over on the cache's word only where it would be passed
        // over anyway; a link's own times say nothing of its target.
        const CacheEntry *known =
            listed.Link ? nullptr : CachedInspection(cache, Path16(path), listed.Size, listed.Written, listed.Created);
        if (known != nullptr) {
            memcpy(declared.Text, known->Identification.c_str(), known->Identification.size() + 1);
            uint32_t judged = JudgeCandidate(known->Result, wanted, &declared);
            if (judged != MORVANE_CANDIDATE_CHOSEN) {
                RememberInspection(cache, *known);
                TellPath(listener, MORVANE_STEP_CANDIDATE, judged, MORVANE_CANDIDATE_FROM_CACHE, path, &declared);
                continue;
            }
        }
        ImageResult image = InspectImage(&scratch, path.c_str(), declared.Text, chosen ? &chosen->File : nullptr);
        char identification[IdentificationMax + 1];
        memcpy(identification, declared.Text, sizeof identification);
        if (image != ImageUnreadable && !listed.Link)
            RememberInspection(cache, {Path16(path), listed.Size, listed.Written, listed.Created, image, identification});
        uint32_t judged = JudgeCandidate(image, wanted, &declared);
        // Only a candidate the rule takes is worth a signature check.
        SignatureFacts signature;
        uint32_t trustStatus = 0;
        if (judged == MORVANE_CANDIDATE_CHOSEN && TrustPolicyInForce(policy)) {
            // Through the handle held since the inspection where the search
            // loads its choice, so that the file checked is the file loaded.
            if (chosen != nullptr && chosen->File != nullptr) {
                SetFilePointer((HANDLE)chosen->File, 0, nullptr, FILE_BEGIN);
                CheckSignature((HANDLE)chosen->File, path.c_str(), &signature);
            } else {
                CheckFileSignature(path.c_str(), &signature);
            }
            judged = TrustVerdict(policy, &signature);
            trustStatus = TrustRefusalStatus(judged, &signature);
        }
        if (judged == MORVANE_CANDIDATE_CHOSEN)
            judged = Answer(path, found);
        if (judged == MORVANE_CANDIDATE_CHOSEN && chosen != nullptr)
            judged = LoadAsInspected(&scratch, *found, image, identification, chosen);
        if (judged != MORVANE_CANDIDATE_CHOSEN && chosen != nullptr)
            LetGo(chosen);
        TellPath(listener, MORVANE_STEP_CANDIDATE, judged, trustStatus, path, &declared, SignerShown(&signature));
        if (judged == MORVANE_CANDIDATE_CHOSEN)
            status = 0;
        else if (judged == MORVANE_CANDIDATE_PATH_NOT_IN_CODE_PAGE)
            status = Morvane_StatusScmPathNotInCodePage;  // the rule's choice, which cannot be passed over
    }
    CloseImageScratch(&scratch);
    // The files after the one chosen keep what the cache knew of them.
    for (; i < names.size(); ++i) {
        std::wstring path = Join(directory, names[i].Name);
        const CacheEntry *known = CachedInspection(cache, Path16(path), names[i].Size, names[i].Written, names[i].Created);
        if (known != nullptr)
            RememberInspection(cache, *known);
    }
    if (status == Morvane_StatusScmPathNotInCodePage)
        *found = AnsiShown(directory);
    return status;
}

std::vector<Folder> SearchOrder(const ParsedRule *rule)
{
    std::vector<Folder> folders;
    if (rule->Directory[0] != '\0')
        folders.push_back({WideOfPath(rule->Directory), false});
    std::wstring folder;
    if (ModuleFolder(nullptr, &folder))
        folders.push_back({folder, false});
    std::wstring list;
    if (EnvironmentText(L"" MORVANE_PATH_VARIABLE, &list)) {
        SearchEntry entry;
        for (size_t at = 0; NextSearchEntry(Units(list), list.size(), &at, &entry);)
            folders.push_back({list.substr(entry.Start, entry.Length), !entry.Absolute});
    }
    return folders;
}

// One search, told step by step; with `chosen`, it loads what it chooses.
uint32_t Locate(int32_t handle, const char *rule, const Listener *listener, std::string *found, Chosen *chosen)
{
    if (!ServicesHandleValid(handle))
        return Morvane_StatusScmBadHandle;
    if (rule == nullptr)
        return Morvane_StatusScmBadArgument;
    Tell(listener, MORVANE_STEP_RULE, 0, 0, rule);
    ParsedRule parsed;
    Wanted wanted;
    uint32_t status = ParseRule(rule, &parsed) && ParseWanted(&parsed, &wanted) ? Morvane_StatusScmNoMatch
                                                                               : Morvane_StatusScmBadRule;
    if (status == Morvane_StatusScmNoMatch) {
        TrustPolicy policy;
        ReadTrustPolicy(&policy);
        if (TrustPolicyInForce(&policy))
            Tell(listener, MORVANE_STEP_POLICY, 0, 0, AnsiShown(WideOfUtf8(TrustPolicyShown(&policy))).c_str());
        std::wstring pattern = WideOfPath(parsed.Pattern);
        VerdictCache cache;
        OpenVerdictCache(&cache);
        for (const Folder &folder : SearchOrder(&parsed)) {
            status = SearchDirectory(folder, pattern, &wanted, &policy, listener, &cache, found, chosen);
            if (status != Morvane_StatusScmNoMatch)
                break;
        }
        CloseVerdictCache(&cache);
    }
    // A chosen file that cannot be handed out is told by its folder.
    Tell(listener, MORVANE_STEP_RESULT, 0, status,
         status == 0 || status == Morvane_StatusScmPathNotInCodePage ? found->c_str() : "");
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
    Chosen chosen = {nullptr, nullptr};
    uint32_t status = Locate(handle, rule, &listener, &found, &chosen);
    CloseLocatorTrace(&trace);
    if (status != 0) {
        LetGo(&chosen);
        return status;
    }
    *path = HandOutAnswer(found.c_str(), chosen.Module, chosen.File);
    return *path != nullptr ? 0 : Morvane_StatusScmNoMemory;
}

extern "C" uint32_t __stdcall scmModLocateExplain(int32_t handle, const char *rule, MorvaneTraceSink sink,
                                                  void *context)
{
    Listener listener = {sink, context};
    std::string found;
    return Locate(handle, rule, &listener, &found, nullptr);
}
