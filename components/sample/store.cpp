#include "store.h"

#include <windows.h>

#include <algorithm>
#include <string.h>

#include "dbnsample.h"
#include "text.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

const char Header[] = "# dbnames store 1";
const char EndPrefix[] = "# end ";
// Temporary files beside the store: "<store>.~<unique>.tmp".
const wchar_t TempMark[] = L".~";
const wchar_t TempTail[] = L".tmp";
const DWORD LockWaitMs = 10000;
const DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

SRWLOCK PathLock = SRWLOCK_INIT;
char PathOverride[COMPONENT_PATH_MAX];

bool FoldedLess(const StoreEntry &a, const StoreEntry &b)
{
    return CompareFolded(a.Name.data(), a.Name.size(), b.Name.data(), b.Name.size()) < 0;
}

// The errors of a folder or share that is not there (as opposed to a file
// that is not there yet).
bool Unreachable(DWORD error)
{
    switch (error) {
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NETNAME_DELETED:
    case ERROR_NOT_READY:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_UNIT:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_NAME:
        return true;
    default:
        return false;
    }
}

bool ReadOnlyError(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
}

bool ParseEntry(const char *line, size_t length, StoreEntry *entry)
{
    const char *end = line + length;
    const char *a = (const char *)memchr(line, '\t', length);
    const char *b = a == nullptr ? nullptr : (const char *)memchr(a + 1, '\t', end - a - 1);
    const char *c = b == nullptr ? nullptr : (const char *)memchr(b + 1, '\t', end - b - 1);
    if (c == nullptr || memchr(c + 1, '\t', end - c - 1) != nullptr)
        return false;
    std::string location(a + 1, b);
    if (location == "local")
        entry->Location = DBN_LOCAL;
    else if (location == "remote")
        entry->Location = DBN_REMOTE;
    else
        return false;
    entry->Name.assign(line, a);
    entry->Host.assign(b + 1, c);
    entry->Info.assign(c + 1, end);
    return ValidName(entry->Name.c_str()) && ValidText(entry->Host.data(), entry->Host.size(), DBN_HOST_MAX) &&
           ValidText(entry->Info.data(), entry->Info.size(), DBN_INFO_MAX);
}

// One line: [*at, its end) without "\r\n"; false when it is not ended.
bool NextLine(const std::string &text, size_t *at, const char **line, size_t *length)
{
    if (*at >= text.size())
        return false;
    const char *start = text.data() + *at;
    const char *end = (const char *)memchr(start, '\n', text.size() - *at);
    if (end == nullptr)
        return false;
    *at = (size_t)(end - text.data()) + 1;
    *line = start;
    *length = (size_t)(end - start);
    if (*length > 0 && start[*length - 1] == '\r')
        --*length;
    return true;
}

bool LineIs(const char *line, size_t length, const std::string &expected)
{
    return length == expected.size() && memcmp(line, expected.data(), length) == 0;
}

uint32_t ParseStore(const std::string &text, StoreEntries *entries)
{
    entries->clear();
    if (text.empty() || text.back() != '\n')
        return Dbn_StatusDbnStoreCorrupt;  // every line, the last too, is ended
    // Counted first, so that a store of too many names fails before any work.
    size_t lines = (size_t)std::count(text.begin(), text.end(), '\n');
    if (lines > (size_t)DBN_NAMES_MAX + 2)
        return Dbn_StatusDbnStoreTooLarge;
    const char *line;
    size_t length;
    size_t at = 0;
    if (lines < 2 || !NextLine(text, &at, &line, &length) || !LineIs(line, length, Header))
        return Dbn_StatusDbnStoreCorrupt;
    entries->reserve(lines - 2);
    for (size_t i = 0; i + 2 < lines; ++i) {
        StoreEntry entry;
        if (!NextLine(text, &at, &line, &length) || !ParseEntry(line, length, &entry))
            return Dbn_StatusDbnStoreCorrupt;
        entries->push_back(std::move(entry));
    }
    if (!NextLine(text, &at, &line, &length) ||
        !LineIs(line, length, EndPrefix + std::to_string(entries->size())))
        return Dbn_StatusDbnStoreCorrupt;
    // A store edited by hand may be out of order; two entries of one
    // folded spelling are a fault either way.
    if (!std::is_sorted(entries->begin(), entries->end(), FoldedLess))
        std::stable_sort(entries->begin(), entries->end(), FoldedLess);
    auto same = [](const StoreEntry &a, const StoreEntry &b) { return !FoldedLess(a, b); };
    if (std::adjacent_find(entries->begin(), entries->end(), same) != entries->end())
        return Dbn_StatusDbnStoreCorrupt;
    return 0;
}

bool WriteAll(HANDLE file, const std::string &text)
{
    DWORD written = 0;
    return WriteFile(file, text.data(), (DWORD)text.size(), &written, nullptr) && written == text.size();
}

// The folder part of the long path, with its closing backslash, and the
// file's own name.
bool SplitPath(const wchar_t *wide, std::wstring *folder, std::wstring *name)
{
    const wchar_t *slash = wcsrchr(wide, L'\\');
    if (slash == nullptr)
        return false;
    folder->assign(wide, slash + 1);
    name->assign(slash + 1);
    return true;
}

// Under the exclusive lock no writer is at work, so every temporary file
// of this store is a leftover of one that died or failed.
void RemoveLeftovers(const wchar_t *wide)
{
    std::wstring folder, name;
    if (!SplitPath(wide, &folder, &name))
        return;
    std::wstring prefix = name + TempMark;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + prefix + L"*" + TempTail).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    const size_t tail = wcslen(TempTail);
    do {
        // The pattern matches short names too: the long name decides.
        std::wstring file = found.cFileName;
        if (file.size() > prefix.size() + tail && file.compare(0, prefix.size(), prefix) == 0 &&
            file.compare(file.size() - tail, tail, TempTail) == 0)
            DeleteFileW((folder + file).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// A new temporary file beside the store, under a name no other writer
// uses: made with CREATE_NEW, so a name taken already is never reused.
HANDLE CreateTemporary(const wchar_t *wide, std::wstring *temporary)
{
    static volatile LONG serial;
    for (int attempt = 0; attempt < 16; ++attempt) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        wchar_t unique[40];
        wsprintfW(unique, L"%08lx%04lx%04lx", (unsigned long)now.LowPart, GetCurrentProcessId() & 0xffff,
                  (unsigned long)(InterlockedIncrement(&serial) & 0xffff));
        *temporary = std::wstring(wide) + TempMark + unique + TempTail;
        HANDLE file = CreateFileW(temporary->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    return INVALID_HANDLE_VALUE;
}

// A store that exists must be writable by this process: a read-only
// attribute or a missing permission refuses the change.
bool StoreWritable(const wchar_t *wide)
{
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        return false;
    HANDLE file = CreateFileW(wide, GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return !ReadOnlyError(GetLastError());
    CloseHandle(file);
    return true;
}

}  // namespace

const char *LocationName(int32_t location)
{
    return location == DBN_REMOTE ? "remote" : "local";
}

bool ValidName(const char *name)
{
    return ValidWord(name, "_-.$", DBN_NAME_MAX);
}

StoreEntries::iterator FindPlace(StoreEntries *entries, const char *name, bool *found)
{
    size_t length = strlen(name);
    auto place = std::lower_bound(entries->begin(), entries->end(), name, [&](const StoreEntry &e, const char *n) {
        return CompareFolded(e.Name.data(), e.Name.size(), n, length) < 0;
    });
    *found = place != entries->end() && CompareFolded(place->Name.data(), place->Name.size(), name, length) == 0;
    return place;
}

StoreEntry *FindEntry(StoreEntries *entries, const char *name)
{
    bool found;
    auto place = FindPlace(entries, name, &found);
    return found ? &*place : nullptr;
}

uint32_t StorePath(char *path, bool *isDefault)
{
    *isDefault = false;
    AcquireSRWLockShared(&PathLock);
    bool set = PathOverride[0] != '\0';
    if (set)
        strcpy(path, PathOverride);
    ReleaseSRWLockShared(&PathLock);
    if (set)
        return 0;
    switch (ComponentFilePath(DBN_STORE_VARIABLE, DBN_STORE_FILE, &__ImageBase, path, COMPONENT_PATH_MAX)) {
    case ComponentPathVariable:
        return 0;
    case ComponentPathDefault:
        *isDefault = true;
        return 0;
    case ComponentPathTooLong:
        return Dbn_StatusDbnPathTooLong;
    default:
        return Dbn_StatusDbnStoreReadFailed;
    }
}

void SetStorePath(const char *path)
{
    AcquireSRWLockExclusive(&PathLock);
    PathOverride[0] = '\0';
    if (path != nullptr && strlen(path) < sizeof PathOverride)
        strcpy(PathOverride, path);
    ReleaseSRWLockExclusive(&PathLock);
}

uint32_t LockStore(bool change, StoreLock *lock)
{
    lock->Lock.Handle = nullptr;
    char path[COMPONENT_PATH_MAX];
    bool isDefault;
    uint32_t status = StorePath(path, &isDefault);
    if (status != 0)
        return status;
    // The limit leaves room for the long form's prefix and for the lock
    // file's and the temporary file's names.
    if (!FullPath(path, lock->Path, DBN_PATH_MAX + 1) || !ExtendedPath(path, lock->Wide, COMPONENT_PATH_MAX))
        return Dbn_StatusDbnPathTooLong;
    // Only the default location is made when missing: a path that was
    // given and cannot be reached is an error, not a second store.
    if (isDefault && !ParentFolderExists(lock->Path))
        CreateParentFolders(lock->Path);
    uint32_t error = TakeFileLock(lock->Path, change, LockWaitMs, &lock->Lock);
    if (error == 0)
        return 0;
    if (error == ERROR_TIMEOUT)
        return Dbn_StatusDbnStoreBusy;
    if (Unreachable(error) || !ParentFolderExists(lock->Path))
        return Dbn_StatusDbnStoreUnreachable;
    if (change && ReadOnlyError(error))
        return Dbn_StatusDbnStoreReadOnly;
    return change ? Dbn_StatusDbnStoreWriteFailed : Dbn_StatusDbnStoreReadFailed;
}

void UnlockStore(StoreLock *lock)
{
    DropFileLock(&lock->Lock);
}

uint32_t ReadStore(const StoreLock *lock, StoreEntries *entries)
{
    entries->clear();
    HANDLE file = CreateFileW(lock->Wide, GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND && ParentFolderExists(lock->Path))
            return 0;
        return Unreachable(error) || error == ERROR_FILE_NOT_FOUND ? Dbn_StatusDbnStoreUnreachable
                                                                   : Dbn_StatusDbnStoreReadFailed;
    }
    LARGE_INTEGER size;
    uint32_t status = 0;
    std::string text;
    if (!GetFileSizeEx(file, &size)) {
        status = Dbn_StatusDbnStoreReadFailed;
    } else if (size.QuadPart > DBN_STORE_SIZE_MAX) {
        status = Dbn_StatusDbnStoreTooLarge;  // before a byte of it is read
    } else {
        text.resize((size_t)size.QuadPart);
        DWORD got = 0;
        if (!text.empty() && (!ReadFile(file, &text[0], (DWORD)text.size(), &got, nullptr) || got != text.size()))
            status = Dbn_StatusDbnStoreReadFailed;
    }
    CloseHandle(file);
    return status != 0 ? status : ParseStore(text, entries);
}

uint32_t WriteStore(const StoreLock *lock, const StoreEntries &entries)
{
    std::string text = std::string(Header) + "\r\n";
    for (const StoreEntry &entry : entries) {
        text.append(entry.Name).push_back('\t');
        text.append(LocationName(entry.Location)).push_back('\t');
        text.append(entry.Host).push_back('\t');
        text.append(entry.Info).append("\r\n");
    }
    text += EndPrefix + std::to_string(entries.size()) + "\r\n";
    if (text.size() > DBN_STORE_SIZE_MAX)
        return Dbn_StatusDbnStoreTooLarge;
    if (!StoreWritable(lock->Wide))
        return Dbn_StatusDbnStoreReadOnly;

    RemoveLeftovers(lock->Wide);
    std::wstring temporary;
    HANDLE file = CreateTemporary(lock->Wide, &temporary);
    if (file == INVALID_HANDLE_VALUE)
        return ReadOnlyError(GetLastError()) ? Dbn_StatusDbnStoreReadOnly : Dbn_StatusDbnStoreWriteFailed;
    // The new file is complete and on disk before it takes the old one's
    // place, under the lock; a failure on the way leaves the old one as it
    // was.
    bool written = WriteAll(file, text) && FlushFileBuffers(file);
    CloseHandle(file);
    if (written &&
        MoveFileExW(temporary.c_str(), lock->Wide, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    DeleteFileW(temporary.c_str());
    return Dbn_StatusDbnStoreWriteFailed;
}
