#include "store.h"

#include <algorithm>
#include <stdio.h>
#include <string.h>

#include "dbnsample.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

const char Header[] = "# dbnames store 1";
const char EndPrefix[] = "# end ";
const char DefaultTail[] = "\\Tessaly\\dbnames.txt";
const char NewSuffix[] = ".new";
const DWORD LockWaitMs = 30000;
const DWORD StoreSizeMax = 64u << 20;

SRWLOCK PathLock = SRWLOCK_INIT;
char PathOverride[MAX_PATH];

const char *LocationName(int32_t location)
{
    return location == DBN_REMOTE ? "remote" : "local";
}

char FoldLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

bool Environment(const char *name, char *value)
{
    DWORD length = GetEnvironmentVariableA(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH;
}

void CreateParentDirectories(const char *path)
{
    char partial[MAX_PATH];
    size_t length = strlen(path);
    for (size_t i = 1; i < length && i < sizeof partial; ++i) {
        if (path[i] != '\\' && path[i] != '/')
            continue;
        memcpy(partial, path, i);
        partial[i] = '\0';
        if (partial[i - 1] != ':')
            CreateDirectoryA(partial, nullptr);
    }
}

bool ValidText(const std::string &text, size_t max)
{
    if (text.size() > max)
        return false;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

bool ParseEntry(const std::string &line, StoreEntry *entry)
{
    size_t a = line.find('\t');
    size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    size_t c = b == std::string::npos ? b : line.find('\t', b + 1);
    if (c == std::string::npos || line.find('\t', c + 1) != std::string::npos)
        return false;
    entry->Name = line.substr(0, a);
    std::string location = line.substr(a + 1, b - a - 1);
    entry->Host = line.substr(b + 1, c - b - 1);
    entry->Info = line.substr(c + 1);
    if (location == "local")
        entry->Location = DBN_LOCAL;
    else if (location == "remote")
        entry->Location = DBN_REMOTE;
    else
        return false;
    return ValidName(entry->Name.c_str()) && ValidText(entry->Host, DBN_HOST_MAX) &&
           ValidText(entry->Info, DBN_INFO_MAX);
}

uint32_t ParseStore(const std::string &text, StoreEntries *entries)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            return Dbn_StatusDbnStoreCorrupt;  // every line, the last too, is ended
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    if (lines.size() < 2 || lines.front() != Header)
        return Dbn_StatusDbnStoreCorrupt;
    char expected[32];
    snprintf(expected, sizeof expected, "%s%u", EndPrefix, (unsigned)(lines.size() - 2));
    if (lines.back() != expected)
        return Dbn_StatusDbnStoreCorrupt;
    entries->clear();
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        StoreEntry entry;
        if (!ParseEntry(lines[i], &entry) || FindEntry(entries, entry.Name.c_str()) != nullptr)
            return Dbn_StatusDbnStoreCorrupt;
        entries->push_back(entry);
    }
    return 0;
}

bool FoldedLess(const StoreEntry &a, const StoreEntry &b)
{
    return std::lexicographical_compare(a.Name.begin(), a.Name.end(), b.Name.begin(), b.Name.end(),
                                        [](char x, char y) { return FoldLower(x) < FoldLower(y); });
}

bool WriteAll(HANDLE file, const std::string &text)
{
    DWORD written = 0;
    return WriteFile(file, text.data(), (DWORD)text.size(), &written, nullptr) && written == text.size();
}

}  // namespace

bool ValidName(const char *name)
{
    size_t length = 0;
    for (const char *p = name; *p != '\0'; ++p, ++length) {
        char c = *p;
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '-' || c == '.' || c == '$';
        if (!allowed || length == DBN_NAME_MAX)
            return false;
    }
    return length > 0;
}

bool SameName(const std::string &a, const char *b)
{
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (FoldLower(a[i]) != FoldLower(b[i]))
            return false;
    }
    return i == a.size() && b[i] == '\0';
}

StoreEntry *FindEntry(StoreEntries *entries, const char *name)
{
    for (StoreEntry &entry : *entries) {
        if (SameName(entry.Name, name))
            return &entry;
    }
    return nullptr;
}

bool StorePath(char *path)
{
    AcquireSRWLockShared(&PathLock);
    bool set = PathOverride[0] != '\0';
    if (set)
        strcpy(path, PathOverride);
    ReleaseSRWLockShared(&PathLock);
    if (set || Environment(DBN_STORE_VARIABLE, path))
        return true;
    char base[MAX_PATH];
    if (!Environment("LOCALAPPDATA", base)) {
        DWORD length = GetModuleFileNameA((HMODULE)&__ImageBase, base, sizeof base);
        char *slash = length > 0 && length < sizeof base ? strrchr(base, '\\') : nullptr;
        if (slash == nullptr)
            return false;
        *slash = '\0';
    }
    if (strlen(base) + sizeof DefaultTail > MAX_PATH)
        return false;
    strcpy(path, base);
    strcat(path, DefaultTail);
    return true;
}

void SetStorePath(const char *path)
{
    AcquireSRWLockExclusive(&PathLock);
    PathOverride[0] = '\0';
    if (path != nullptr && strlen(path) < sizeof PathOverride)
        strcpy(PathOverride, path);
    ReleaseSRWLockExclusive(&PathLock);
}

// A named mutex per store file, named after its full path folded to lower
// case: every process that uses the same file takes the same lock. A
// holder that died leaves it abandoned, which is as good as free here: the
// file it was changing was never touched until the last, atomic step.
uint32_t LockStore(StoreLock *lock)
{
    char path[MAX_PATH];
    if (!StorePath(path))
        return Dbn_StatusDbnStoreReadFailed;
    DWORD length = GetFullPathNameA(path, sizeof lock->Path, lock->Path, nullptr);
    if (length == 0 || length >= sizeof lock->Path)
        return Dbn_StatusDbnStoreReadFailed;
    uint32_t hash = 2166136261u;
    for (const char *p = lock->Path; *p != '\0'; ++p)
        hash = (hash ^ (unsigned char)FoldLower(*p == '/' ? '\\' : *p)) * 16777619u;
    char name[40];
    snprintf(name, sizeof name, "dbnames-store-%08lx", (unsigned long)hash);
    lock->Mutex = CreateMutexA(nullptr, FALSE, name);
    if (lock->Mutex == nullptr)
        return Dbn_StatusDbnStoreBusy;
    DWORD wait = WaitForSingleObject(lock->Mutex, LockWaitMs);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
        CloseHandle(lock->Mutex);
        lock->Mutex = nullptr;
        return Dbn_StatusDbnStoreBusy;
    }
    return 0;
}

void UnlockStore(StoreLock *lock)
{
    if (lock->Mutex == nullptr)
        return;
    ReleaseMutex(lock->Mutex);
    CloseHandle(lock->Mutex);
    lock->Mutex = nullptr;
}

uint32_t ReadStore(const StoreLock *lock, StoreEntries *entries)
{
    entries->clear();
    HANDLE file = CreateFileA(lock->Path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? 0 : Dbn_StatusDbnStoreReadFailed;
    }
    DWORD size = GetFileSize(file, nullptr);
    uint32_t status = 0;
    std::string text;
    if (size == INVALID_FILE_SIZE || size > StoreSizeMax) {
        status = Dbn_StatusDbnStoreReadFailed;
    } else {
        text.resize(size);
        DWORD got = 0;
        if (size > 0 && (!ReadFile(file, &text[0], size, &got, nullptr) || got != size))
            status = Dbn_StatusDbnStoreReadFailed;
    }
    CloseHandle(file);
    return status != 0 ? status : ParseStore(text, entries);
}

uint32_t WriteStore(const StoreLock *lock, StoreEntries *entries)
{
    std::sort(entries->begin(), entries->end(), FoldedLess);
    std::string text = std::string(Header) + "\r\n";
    for (const StoreEntry &entry : *entries)
        text += entry.Name + "\t" + LocationName(entry.Location) + "\t" + entry.Host + "\t" + entry.Info + "\r\n";
    text += EndPrefix + std::to_string(entries->size()) + "\r\n";

    std::string fresh = std::string(lock->Path) + NewSuffix;
    CreateParentDirectories(lock->Path);
    HANDLE file = CreateFileA(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Dbn_StatusDbnStoreWriteFailed;
    // The new file is complete and on disk before it takes the old one's
    // place; a failure on the way leaves the old one as it was.
    bool written = WriteAll(file, text) && FlushFileBuffers(file);
    CloseHandle(file);
    if (written && MoveFileExA(fresh.c_str(), lock->Path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    DeleteFileA(fresh.c_str());
    return Dbn_StatusDbnStoreWriteFailed;
}
