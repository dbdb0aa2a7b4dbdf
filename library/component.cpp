#include "component.h"

#include <windows.h>
#include <wchar.h>

#include "library_search.h"
#include "report.h"

namespace {

bool LoadableKind(uint8_t kind)
{
    return kind == KindPlain1 || kind == KindDecorated || kind == KindPlain4 || kind == KindPlain6;
}

// The bare file name found by the search, in the ANSI form LoadLibraryA
// takes (false, with the thread's error set, when there is none), and the
// folder it was found in, for the message when that form is missing.
bool SearchAnsi(const char *fileName, char *found, size_t size, wchar_t *where, size_t whereSize)
{
    wchar_t name[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, fileName, -1, name, MAX_PATH) == 0 ||
        !SearchLibrary(name, where, whereSize, nullptr, nullptr)) {
        where[0] = L'\0';
        SetLastError(ERROR_MOD_NOT_FOUND);
        return false;
    }
    if (AnsiFormOfPath(where, found, size))
        return true;
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return false;
}

// Loads `path` as it is, or, when `search` is set, the bare file name from
// the search order of SearchLibrary by its full path; a file name found
// nowhere fails as the system's load of it would (126). A failure names
// what the caller asked for, as it always has; a file found in a folder
// whose name has no ANSI form, long or short, fails naming that folder.
Status Load(ComponentRecord *record, const char *path, bool search)
{
    Status status = 0;
    DWORD osStatus = 0;
    char found[MAX_PATH];
    wchar_t where[MAX_PATH] = L"";
    if (LoadableKind(record->Kind)) {
        // Replace the mode, not add to it: the open-file box is the only
        // thing to suppress while the loader searches.
        UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
        if (!search)
            record->Module = LoadLibraryA(path);
        else if (SearchAnsi(path, found, sizeof found, where, MAX_PATH))
            record->Module = LoadLibraryA(found);
        else
            record->Module = nullptr;
        SetErrorMode(previous);
    } else {
        status = StatusUnsupported;
    }
    if (record->Module == nullptr) {
        osStatus = GetLastError();
        status = StatusLoadFailed;
    }
    if (status != 0 && osStatus == ERROR_NO_UNICODE_TRANSLATION && where[0] != L'\0') {
        // Shown with '?' for what the code page cannot write.
        char folder[MAX_PATH];
        wchar_t *file = wcsrchr(where, L'\\');
        if (file != nullptr)
            *file = L'\0';
        if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, where, -1, folder, sizeof folder, "?", nullptr) == 0)
            folder[0] = '\0';
        ReportFailure(EventInformation, ReportContext.ShortCode,
                      "%s: OS Status: %ld: Could not load component: %s: found in %s, a folder whose name, long or "
                      "short, the ANSI code page cannot write",
                      ReportContext.InterfaceName, (long)osStatus, path, folder);
    } else if (status != 0) {
        ReportFailure(EventInformation, ReportContext.ShortCode, "%s: OS Status: %ld: Could not load component: %s",
                      ReportContext.InterfaceName, (long)osStatus, path);
    }
    return status;
}

}  // namespace

Status LoadComponent(ComponentRecord *record, const char *path)
{
    return Load(record, path, false);
}

Status LoadSearchedComponent(ComponentRecord *record, const char *fileName)
{
    return Load(record, fileName, true);
}

Status FreeComponent(ComponentRecord *record)
{
    switch (record->Kind) {
    case KindPlain1:
    case KindDecorated:
    case KindPlain4:
    case KindFreeOnly:
    case KindPlain6:
        if (record->Module != nullptr) {
            FreeLibrary((HMODULE)record->Module);
            record->Module = nullptr;
        }
        return 0;
    case KindInert:
        return 0;
    default:
        return StatusUnsupported;
    }
}

Status ImportSymbol(const ComponentRecord *record, ImportEntry *entry)
{
    Status status = 0;
    const char *name = nullptr;
    bool plainTaken = false;

    switch (record->Kind) {
    case KindDecorated:
    case KindInert:
        if (entry->DecoratedName != nullptr && entry->DecoratedName[0] != '\0') {
            name = entry->DecoratedName;
        } else {
            name = entry->PlainName;
            plainTaken = true;
        }
        break;
    case KindPlain1:
    case KindPlain4:
    case KindPlain6:
        name = entry->PlainName;
        plainTaken = true;
        break;
    default:
        break;
    }
    if (plainTaken && name[0] == '\0')
        status = StatusNoSymbolName;

    if (LoadableKind(record->Kind)) {
        if (record->Module != nullptr) {
            // The look-up runs even for an empty name; its answer replaces
            // whatever address an earlier binding left in the entry.
            entry->Address = (void *)GetProcAddress((HMODULE)record->Module, name);
            if (entry->Address == nullptr)
                status = StatusSymbolNotFound;
        }
    } else {
        status = StatusUnsupported;
    }

    if (status != 0)
        ReportFailure(EventError, ReportContext.ShortCode, "%s: Status: %ld: Could not import symbol: %s.",
                      ReportContext.InterfaceName, (long)Low16(status), name);
    return status;
}

void ImportTableSymbols(const ComponentRecord *record, ImportEntry *table, int16_t count)
{
    for (ImportEntry *entry = table; entry->Index != count; ++entry)
        ImportSymbol(record, entry);
}

Status FinishLoad(ComponentRecord *record, ImportEntry *table, int16_t count, Status status, const char *name,
                  const char *code)
{
    if (!Failed(status)) {
        ImportTableSymbols(record, table, count);
    } else {
        ReportFailure(EventError, code, "%s: Returning Status: %ld", name, (long)Low16(status));
        record->Kind = KindNotLoaded;
    }
    return status;
}
