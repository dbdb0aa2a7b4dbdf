// The file store: one text file (store_parse.h's format), changed by
// writing a whole new file beside it and putting that in its place, under
// the lock of a companion file that the file system holds, so that it holds
// for every process on every machine that shares the store.
#include <windows.h>

#include <string.h>

#include <algorithm>

#include "component_files.h"
#include "file_lock.h"
#include "file_store.h"
#include "name_store.h"
#include "text.h"
#include "wide_text.h"

namespace {

const DWORD LockWaitMs = 10000;
const DWORD ReplaceWaitMs = 2000;
const DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
const wchar_t LongPrefix[] = L"\\\\?\\";
const size_t WideRoom = 32768;
// A temporary file's name is the stem, ".~", 16 digits and ".tmp"; the
// lock's, the stem and ".lock". A name may be 255 UTF-16 units on Windows
// and 255 bytes of UTF-8 on the file systems Wine and Samba serve, so the
// stem is bounded in both.
const size_t FileNameMax = 255;
const size_t StemMax = FileNameMax - 22;

// What Open works out once: the store's full path.
struct FileState {
    std::wstring Full;  // the long form, \\?\C:\... or \\?\UNC\...
};

// The files of one store, as the next operation finds them.
struct FilePlace {
    std::wstring File;   // the store file
    std::wstring Lock;   // its lock file
    std::wstring Folder; // the folder of the files, with its closing backslash
    std::wstring Stem;   // the names of the temporary files begin with it
    bool Made;           // made empty by this change, to be taken back if it fails
};

FileState *StateOf(NameStore *store)
{
    return (FileState *)store->State;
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

// The final path of what `path` names, links and short names resolved by
// the system, in the long form; false when it is not there.
bool FinalPath(const std::wstring &path, std::wstring *final, DWORD *type)
{
    HANDLE file = CreateFileW(path.c_str(), 0, ShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    final->assign(WideRoom, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file, &(*final)[0], (DWORD)final->size(), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    *type = GetFileType(file);
    CloseHandle(file);
    if (length == 0 || length >= final->size())
        return false;
    final->resize(length);
    return final->compare(0, 4, LongPrefix) == 0;
}

bool WriteAllOf(HANDLE file, const std::string &text)
{
    DWORD written = 0;
    return WriteFile(file, text.data(), (DWORD)text.size(), &written, nullptr) && written == text.size();
}

// 64-bit FNV-1a of a name without regard to letter case: a file system
// that ignores case sees one file in every spelling, so must the hash.
uint64_t NameHash(const std::wstring &name)
{
    std::wstring folded = name;
    if (!folded.empty())
        LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, name.data(), (int)name.size(), &folded[0], (int)folded.size());
    uint64_t hash = 14695981039346656037ull;
    for (wchar_t c : folded) {
        hash = (hash ^ (uint64_t)(c & 0xff)) * 1099511628211ull;
        hash = (hash ^ (uint64_t)(c >> 8)) * 1099511628211ull;
    }
    return hash;
}

// UTF-8 bytes of the first `units` units of `name`.
size_t Utf8Bytes(const std::wstring &name, size_t units)
{
    size_t bytes = 0;
    for (size_t i = 0; i < units; ++i) {
        wchar_t c = name[i];
        bool pair = c >= 0xd800 && c < 0xdc00 && i + 1 < units && name[i + 1] >= 0xdc00 && name[i + 1] < 0xe000;
        bytes += pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        i += pair;
    }
    return bytes;
}

// The beginning of the lock's and the temporary files' names: the store's
// own name, or where that would make them longer than a file name may be
// (255 units or 255 bytes), its beginning and a hash of the whole name.
std::wstring StemOf(const std::wstring &name)
{
    if (name.size() <= StemMax && Utf8Bytes(name, name.size()) <= StemMax)
        return name;
    size_t keep = name.size() < StemMax - 17 ? name.size() : StemMax - 17;
    while (keep > 0 && Utf8Bytes(name, keep) > StemMax - 17)
        --keep;
    if (keep > 0 && name[keep - 1] >= 0xd800 && name[keep - 1] < 0xdc00)
        --keep;  // never half a character
    wchar_t hash[20];
    wsprintfW(hash, L"~%08lx%08lx", (unsigned long)(NameHash(name) >> 32), (unsigned long)(NameHash(name) & 0xffffffffu));
    return name.substr(0, keep) + hash;
}

// Where the store would be by its own name: its folder's real place.
std::wstring PlainPlace(const std::wstring &full)
{
    size_t slash = full.rfind(L'\\');
    std::wstring folder;
    DWORD type;
    return FinalPath(full.substr(0, slash), &folder, &type) ? folder + full.substr(slash) : full;
}

// The real path of an open file; "" when it cannot be had.
std::wstring RealPathOf(HANDLE file)
{
    std::wstring real(WideRoom, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file, &real[0], (DWORD)real.size(), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    real.resize(length < real.size() ? length : 0);
    return real;
}

// A store that is not there yet, named through a symbolic link that points
// at no file, is made where the link points, as CreateFile through a link
// does, so that writers through the link and through its target meet on
// one lock; the link stays. Wine shows such a link as no file at all and
// refuses CREATE_NEW through it (the name exists), so the store is made
// through its name, under the lock of that name, as a new empty store
// shut to everyone until it is whole: where the name leads, to a link's
// target (*elsewhere) or to the name itself. False when nothing was made
// (someone's file is there, or the name cannot be made).
bool MadeEmptyStore(const std::wstring &full, bool *elsewhere)
{
    const DWORD Access = GENERIC_READ | GENERIC_WRITE;
    *elsewhere = false;
    HANDLE file = CreateFileW(full.c_str(), Access, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS)
        file = CreateFileW(full.c_str(), Access, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const std::wstring real = RealPathOf(file), plain = PlainPlace(full);
    *elsewhere = !real.empty() && CompareStringOrdinal(real.c_str(), (int)real.size(), plain.c_str(),
                                                       (int)plain.size(), TRUE) != CSTR_EQUAL;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size) || size.QuadPart != 0) {
        CloseHandle(file);  // someone's file, made meanwhile: never written here
        return false;
    }
    bool whole = WriteAllOf(file, FormatStoreText(StoreEntries())) && FlushFileBuffers(file);
    CloseHandle(file);
    if (!whole)
        DeleteFileW(real.empty() ? full.c_str() : real.c_str());  // by its real name, never a link's
    return whole;
}

// The store's files, from its real file (which must be a disk file: a
// device or a pipe is no store, and its folder no place for a lock): every spelling of one store (its
// long and 8.3 names, links to it or to its folder, the drives and shares
// that reach it) meets on one lock and one set of temporary files, and a
// change replaces the file a link names, never the link. A store that is
// not there yet has its name as given in its folder's real place.
uint32_t FindPlace(NameStore *store, FilePlace *place, bool *missing)
{
    const std::wstring &full = StateOf(store)->Full;
    std::wstring real;
    DWORD type = FILE_TYPE_DISK;
    *missing = false;
    if (!FinalPath(full, &real, &type)) {
        *missing = GetLastError() == ERROR_FILE_NOT_FOUND;
        real = PlainPlace(full);
    } else if (type != FILE_TYPE_DISK) {
        return Dbn_StatusDbnStoreCorrupt;
    }
    size_t slash = real.rfind(L'\\');
    place->Made = false;
    place->File = real;
    place->Folder = real.substr(0, slash + 1);
    place->Stem = StemOf(real.substr(slash + 1));
    place->Lock = place->Folder + place->Stem + FILE_LOCK_SUFFIX;
    return 0;
}

// ---- reading and writing the file -----------------------------------------------

}  // namespace

uint32_t ReadStoreBytes(const std::wstring &path, std::string *bytes, StoreReadFault *fault)
{
    bytes->clear();
    fault->Opened = false;
    fault->OsError = 0;
    // A store being made through a link is shut to all for a moment.
    HANDLE file;
    ULONGLONG deadline = GetTickCount64() + ReplaceWaitMs;
    for (DWORD pause = 1;; pause = pause < 16 ? pause * 2 : 16) {
        file = CreateFileW(path.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION || GetTickCount64() >= deadline)
            break;
        Sleep(pause);
    }
    if (file == INVALID_HANDLE_VALUE) {
        fault->OsError = GetLastError();
        return Unreachable(fault->OsError) ? Dbn_StatusDbnStoreUnreachable : Dbn_StatusDbnStoreReadFailed;
    }
    fault->Opened = true;
    uint32_t status = 0;
    // A device or a pipe is no store, and may never end.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        status = Dbn_StatusDbnStoreCorrupt;
    } else {
        LARGE_INTEGER size;
        if (GetFileSizeEx(file, &size) && size.QuadPart > DBN_STORE_SIZE_MAX)
            status = Dbn_StatusDbnStoreTooLarge;  // before a byte of it is read
    }
    // Read in pieces up to one byte past the limit: a file that grows
    // while it is read, or whose size is not what it says, stays bounded.
    const DWORD Piece = 1 << 20;
    while (status == 0) {
        size_t at = bytes->size();
        if (at > (size_t)DBN_STORE_SIZE_MAX) {
            status = Dbn_StatusDbnStoreTooLarge;
            break;
        }
        bytes->resize(at + Piece);
        DWORD got = 0;
        if (!ReadFile(file, &(*bytes)[at], Piece, &got, nullptr)) {
            fault->OsError = GetLastError();
            status = Dbn_StatusDbnStoreReadFailed;
        }
        bytes->resize(at + got);
        if (got == 0)
            break;
    }
    CloseHandle(file);
    if (status != 0)
        bytes->clear();
    return status;
}

namespace {

uint32_t ReadEntries(const FilePlace &place, StoreEntries *entries, StoreFault *fault)
{
    entries->clear();
    fault->Line = 0;
    fault->Text.clear();
    std::string bytes;
    StoreReadFault read;
    uint32_t status = ReadStoreBytes(place.File, &bytes, &read);
    // A store file that does not exist in a folder that does holds no names.
    if (!read.Opened && read.OsError == ERROR_FILE_NOT_FOUND)
        return ParentFolderExistsAt(place.File.c_str()) ? 0 : Dbn_StatusDbnStoreUnreachable;
    if (status != 0)
        return status;
    return ParseStoreText(bytes.data(), bytes.size(), entries, fault);
}

// Whether `name` is a temporary file of this store: the stem, ".~", 16
// hexadecimal digits, ".tmp"; nothing else, so a sibling store's files,
// whatever their names, are never taken for this store's.
bool OwnTemporary(const std::wstring &name, const std::wstring &stem)
{
    const size_t digits = 16;
    if (name.size() != stem.size() + 2 + digits + 4 || name.compare(0, stem.size(), stem) != 0 ||
        name.compare(stem.size(), 2, L".~") != 0 || name.compare(name.size() - 4, 4, L".tmp") != 0)
        return false;
    for (size_t i = stem.size() + 2; i < stem.size() + 2 + digits; ++i) {
        wchar_t c = name[i];
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F')))
            return false;
    }
    return true;
}

// Under the exclusive lock no writer is at work, so every temporary file
// of this store is a leftover of one that died or failed.
void RemoveLeftovers(const FilePlace &place)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((place.Folder + place.Stem + L".~*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        // The pattern matches short names too: the long name decides.
        std::wstring name = found.cFileName;
        if (OwnTemporary(name, place.Stem))
            DeleteFileW((place.Folder + name).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// A new temporary file beside the store, under a name no other writer
// uses: made with CREATE_NEW, so a name taken already is never reused.
HANDLE CreateTemporary(const FilePlace &place, std::wstring *temporary)
{
    static volatile LONG serial;
    for (int attempt = 0; attempt < 16; ++attempt) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        wchar_t unique[40];
        wsprintfW(unique, L"%08lx%04lx%04lx", (unsigned long)now.LowPart, GetCurrentProcessId() & 0xffff,
                  (unsigned long)(InterlockedIncrement(&serial) & 0xffff));
        *temporary = place.Folder + place.Stem + L".~" + unique + L".tmp";
        HANDLE file = CreateFileW(temporary->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    return INVALID_HANDLE_VALUE;
}

// Names the store file has (1 when it is not there). A change puts a new
// file in the old one's place, which parts a second hard link from it: the
// two names would then be two stores, each with its own lock. So a store
// of more than one name is read but never changed.
DWORD HardLinks(const std::wstring &path)
{
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    BY_HANDLE_FILE_INFORMATION info;
    DWORD links = GetFileInformationByHandle(file, &info) ? info.nNumberOfLinks : 1;
    CloseHandle(file);
    return links;
}

// A store that exists must be writable by this process: a read-only
// attribute or a missing permission refuses the change.
bool StoreWritable(const std::wstring &path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        return false;
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return !ReadOnlyError(GetLastError());
    CloseHandle(file);
    return true;
}

// Puts the new file in the old one's place. Another process that finds
// the store's real name opens the file for a moment, outside the lock;
// while it does, Wine (and a scanner on Windows) refuses the replacement,
// so it is tried again for a bounded time.
bool Replace(const std::wstring &from, const std::wstring &to)
{
    const DWORD Flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    ULONGLONG deadline = GetTickCount64() + ReplaceWaitMs;
    for (DWORD pause = 1;; pause = pause < 16 ? pause * 2 : 16) {
        if (MoveFileExW(from.c_str(), to.c_str(), Flags))
            return true;
        DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || GetTickCount64() >= deadline)
            return false;
        Sleep(pause);
    }
}

// Under the exclusive lock: a new file put in the old one's place. The new
// file is complete and on disk before it takes the old one's place; a
// failure on the way leaves the old one as it was.
uint32_t WriteEntries(const FilePlace &place, const StoreEntries &entries)
{
    std::string text = FormatStoreText(entries);
    if (text.size() > DBN_STORE_SIZE_MAX)
        return Dbn_StatusDbnStoreTooLarge;
    if (!StoreWritable(place.File))
        return Dbn_StatusDbnStoreReadOnly;
    if (HardLinks(place.File) > 1)
        return Dbn_StatusDbnStoreWriteFailed;
    RemoveLeftovers(place);
    std::wstring temporary;
    HANDLE file = CreateTemporary(place, &temporary);
    if (file == INVALID_HANDLE_VALUE)
        return ReadOnlyError(GetLastError()) ? Dbn_StatusDbnStoreReadOnly : Dbn_StatusDbnStoreWriteFailed;
    bool written = WriteAllOf(file, text) && FlushFileBuffers(file);
    CloseHandle(file);
    if (written && Replace(temporary, place.File))
        return 0;
    DeleteFileW(temporary.c_str());
    return Dbn_StatusDbnStoreWriteFailed;
}

// ---- one operation under the lock -------------------------------------------------

uint32_t TakeLock(NameStore *store, bool change, FilePlace *place, FileLock *lock);

uint32_t LockFor(NameStore *store, bool change, FilePlace *place, FileLock *lock)
{
    lock->Handle = nullptr;
    bool missing = false;
    uint32_t status = FindPlace(store, place, &missing);
    if (status != 0)
        return status;
    // A change of a store not there makes it empty first, under the lock
    // of the store's own name (MadeEmptyStore); made where a link points,
    // the store is found again there, with that file's lock.
    if (change && missing) {
        status = TakeLock(store, change, place, lock);
        bool elsewhere = false;
        if (status != 0 || !(place->Made = MadeEmptyStore(StateOf(store)->Full, &elsewhere)) || !elsewhere)
            return status;
        DropFileLock(lock);
        status = FindPlace(store, place, &missing);
        if (status != 0)
            return status;
    }
    return TakeLock(store, change, place, lock);
}

uint32_t TakeLock(NameStore *store, bool change, FilePlace *place, FileLock *lock)
{
    // Only the default location is made when missing: a path that was
    // given and cannot be reached is an error, not a second store.
    if (store->IsDefault && !ParentFolderExistsAt(place->File.c_str()))
        CreateParentFoldersAt(place->File.c_str());
    uint32_t error = TakeFileLockAt(place->Lock.c_str(), change, LockWaitMs, lock);
    if (error == 0)
        return 0;
    if (error == ERROR_TIMEOUT)
        return Dbn_StatusDbnStoreBusy;
    if (Unreachable(error) || !ParentFolderExistsAt(place->File.c_str()))
        return Dbn_StatusDbnStoreUnreachable;
    if (change && ReadOnlyError(error))
        return Dbn_StatusDbnStoreReadOnly;
    return change ? Dbn_StatusDbnStoreWriteFailed : Dbn_StatusDbnStoreReadFailed;
}

// Runs `work` on the entries under the lock, shared for a read, exclusive
// for a change, which is then the whole read-edit-replace; writes them back
// when it succeeds and asks for it.
template <typename Work> uint32_t Locked(NameStore *store, bool change, Work work)
{
    FilePlace place;
    FileLock lock;
    uint32_t status = LockFor(store, change, &place, &lock);
    if (status != 0)
        return status;
    StoreEntries entries;
    StoreFault fault;
    status = ReadEntries(place, &entries, &fault);
    if (status == 0)
        status = work(&entries);
    if (status == 0 && change)
        status = WriteEntries(place, entries);
    // A change that failed leaves no store where there was none.
    if (status != 0 && place.Made)
        DeleteFileW(place.File.c_str());
    DropFileLock(&lock);
    return status;
}

// Runs `work` on the entries and the place of the name there, under the
// lock; StatusDbnNotFound when the name is not there.
template <typename Work> uint32_t LockedEntry(NameStore *store, bool change, const char *name, Work work)
{
    return Locked(store, change, [&](StoreEntries *entries) {
        bool found;
        size_t place = FindStorePlace(*entries, name, &found);
        return found ? work(entries, place) : (uint32_t)Dbn_StatusDbnNotFound;
    });
}

bool At(const StoreEntry &entry, int32_t location)
{
    return location == StoreAnyLocation || entry.Location == location;
}

// ---- the operations ---------------------------------------------------------------

uint32_t Open(NameStore *store)
{
    FileState *state = new FileState;
    // The limit leaves room for the long form's prefix and for the lock
    // file's and the temporary files' names.
    if (!LongFormPath(store->Setting, &state->Full) || PlainPath(state->Full).size() > DBN_PATH_MAX) {
        delete state;
        return Dbn_StatusDbnPathTooLong;
    }
    store->State = state;
    store->Shown = Utf8Of(PlainPath(state->Full));
    return 0;
}

void Close(NameStore *store)
{
    delete StateOf(store);
    store->State = nullptr;
}

uint32_t List(NameStore *store, int32_t location, StoreEntries *out)
{
    out->clear();
    return Locked(store, false, [&](StoreEntries *entries) {
        if (location == StoreAnyLocation) {
            out->swap(*entries);
            return 0u;
        }
        for (StoreEntry &entry : *entries) {
            if (At(entry, location))
                out->push_back(std::move(entry));
        }
        return 0u;
    });
}

uint32_t Lookup(NameStore *store, const char *name, StoreEntry *out)
{
    return LockedEntry(store, false, name, [&](StoreEntries *entries, size_t place) {
        *out = (*entries)[place];
        return 0u;
    });
}

uint32_t Count(NameStore *store, int32_t location, int32_t *count)
{
    return Locked(store, false, [&](StoreEntries *entries) {
        int32_t n = 0;
        for (const StoreEntry &entry : *entries)
            n += At(entry, location);
        *count = n;
        return 0u;
    });
}

uint32_t Add(NameStore *store, const StoreEntry &added)
{
    return Locked(store, true, [&](StoreEntries *entries) {
        bool found;
        size_t place = FindStorePlace(*entries, added.Name.c_str(), &found);
        if (found)
            return (uint32_t)Dbn_StatusDbnNameExists;
        if (entries->size() >= DBN_NAMES_MAX)
            return (uint32_t)Dbn_StatusDbnStoreFull;
        entries->insert(entries->begin() + place, added);
        return 0u;
    });
}

uint32_t Drop(NameStore *store, const char *name, StoreEntry *dropped)
{
    return LockedEntry(store, true, name, [&](StoreEntries *entries, size_t place) {
        *dropped = std::move((*entries)[place]);
        entries->erase(entries->begin() + place);
        return 0u;
    });
}

uint32_t Rename(NameStore *store, const char *oldName, const char *newName)
{
    return Locked(store, true, [&](StoreEntries *entries) {
        bool found;
        size_t from = FindStorePlace(*entries, oldName, &found);
        if (!found)
            return (uint32_t)Dbn_StatusDbnNotFound;
        size_t other = FindStorePlace(*entries, newName, &found);
        if (found && other != from)
            return (uint32_t)Dbn_StatusDbnNameExists;
        // Taken out and put back where its new spelling sorts.
        StoreEntry renamed = std::move((*entries)[from]);
        renamed.Name = newName;
        entries->erase(entries->begin() + from);
        size_t to = FindStorePlace(*entries, newName, &found);
        entries->insert(entries->begin() + to, std::move(renamed));
        return 0u;
    });
}

uint32_t Modify(NameStore *store, const char *name, const StoreChange &change, StoreEntry *changed)
{
    return LockedEntry(store, true, name, [&](StoreEntries *entries, size_t place) {
        StoreEntry &entry = (*entries)[place];
        if (change.SetHost)
            entry.Host = change.Host;
        if (change.SetInfo)
            entry.Info = change.Info;
        if (change.Location != DBN_KEEP)
            entry.Location = change.Location;
        *changed = entry;
        return 0u;
    });
}

uint32_t AddAll(NameStore *store, const StoreEntries &added, std::vector<std::string> *conflicts)
{
    conflicts->clear();
    return Locked(store, true, [&](StoreEntries *entries) {
        for (const StoreEntry &entry : added) {
            bool found;
            FindStorePlace(*entries, entry.Name.c_str(), &found);
            if (found)
                conflicts->push_back(entry.Name);
        }
        if (!conflicts->empty())
            return (uint32_t)Dbn_StatusDbnNameExists;
        if (entries->size() + added.size() > DBN_NAMES_MAX)
            return (uint32_t)Dbn_StatusDbnStoreFull;
        StoreEntries merged;
        merged.reserve(entries->size() + added.size());
        merged.insert(merged.end(), entries->begin(), entries->end());
        merged.insert(merged.end(), added.begin(), added.end());
        std::sort(merged.begin(), merged.end(), [](const StoreEntry &a, const StoreEntry &b) {
            return CompareFolded(a.Name.data(), a.Name.size(), b.Name.data(), b.Name.size()) < 0;
        });
        entries->swap(merged);
        return 0u;
    });
}

uint32_t Where(NameStore *store, std::string *text);

// Whether `a` and `b` reach one file: their real paths, whatever the spelling.
bool SameFile(const std::wstring &a, const std::wstring &b)
{
    std::wstring full, real, other;
    DWORD type;
    if (!LongFormPath(b, &full))
        return false;
    if (!FinalPath(full, &other, &type))
        other = PlainPlace(full);
    if (!FinalPath(a, &real, &type))
        real = PlainPlace(a);
    return CompareStringOrdinal(real.c_str(), (int)real.size(), other.c_str(), (int)other.size(), TRUE) == CSTR_EQUAL;
}

// The event log and the locator's trace write to files of their own, made
// at their first line: named by the store's path, they take its place.
void SharedWithLogs(const std::wstring &file, StoreFacts *facts)
{
    std::wstring log, trace;
    if (ComponentFilePath(L"MORVANE_LOG", L"events.log", nullptr, COMPONENT_PATH_MAX, &log) != ComponentPathNone &&
        SameFile(file, log))
        facts->push_back({false, "it is the event log's file too (MORVANE_LOG names it): the log writes its lines "
                                 "into it; give the log or the store another file"});
    if (EnvironmentText(L"MORVANE_TRACE", &trace) && trace != L"1" && SameFile(file, trace))
        facts->push_back({false, "it is the locator trace's file too (MORVANE_TRACE names it): the trace writes its "
                                 "lines into it; give the trace or the store another file"});
}

std::string StatusText(uint32_t status)
{
    switch (status) {
#define FILE_STORE_STATUS_TEXT(code, name, meaning) \
    case code:                                      \
        return std::to_string(code) + " " + meaning;
        DBNSAMPLE_STATUSES(FILE_STORE_STATUS_TEXT)
#undef FILE_STORE_STATUS_TEXT
    default:
        return std::to_string(status);
    }
}

void Facts(NameStore *store, StoreFacts *facts)
{
    facts->clear();
    facts->push_back({true, "store file: " + store->Shown});
    std::string ansi;
    const std::wstring &full = StateOf(store)->Full;
    // A store not made yet has no 8.3 short form yet either: only its
    // folder's path tells whether it will be nameable.
    bool made = GetFileAttributesW(full.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (Where(store, &ansi) != 0 && (made || !CodePagePath(full.substr(0, full.rfind(L'\\')), &ansi)))
        facts->push_back({false, "its path cannot be written in the code page and has no 8.3 short form, so "
                                 "programs that take paths as ANSI text cannot name it: " +
                                     StatusText(Dbn_StatusDbnPathNotInCodePage) + ": " + store->Shown});
    else if (!made && Where(store, &ansi) != 0)
        facts->push_back({true, "its name cannot be written in the code page: programs that take paths as ANSI "
                                "text will name it by its 8.3 short form once it is made"});
    if (!ParentFolderExistsAt(full.c_str())) {
        if (store->IsDefault)
            facts->push_back({true, "its folder does not exist yet: the first change makes it"});
        else
            facts->push_back({false, "its folder does not exist or cannot be reached: " +
                                         Utf8Of(PlainPath(full.substr(0, full.rfind(L'\\')))) + " (" +
                                         StatusText(Dbn_StatusDbnStoreUnreachable) + ")"});
        return;
    }
    // The folder exists, so taking the lock makes nothing.
    FilePlace place;
    FileLock lock;
    uint32_t status = LockFor(store, false, &place, &lock);
    if (status == 0)
        SharedWithLogs(place.File, facts);
    StoreEntries entries;
    StoreFault fault;
    bool exists = GetFileAttributesW(place.File.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (status == 0) {
        status = ReadEntries(place, &entries, &fault);
        DropFileLock(&lock);
    }
    if (status != 0) {
        std::string text = "it cannot be read: " + StatusText(status);
        if (fault.Line != 0)
            text += "; line " + std::to_string(fault.Line) + ": " + fault.Text;
        facts->push_back({false, text});
        return;
    }
    int32_t remote = 0;
    for (const StoreEntry &entry : entries)
        remote += entry.Location == DBN_REMOTE;
    facts->push_back({true, exists ? "it holds " + std::to_string(entries.size()) +
                                         (entries.size() == 1 ? " name (" : " names (") +
                                         std::to_string(entries.size() - remote) + " local, " +
                                         std::to_string(remote) + " remote)"
                                   : "it does not exist yet: it holds no names"});
    bool writable = StoreWritable(place.File);
    DWORD links = HardLinks(place.File);
    if (!writable)
        facts->push_back({false, "it is read-only: " + StatusText(Dbn_StatusDbnStoreReadOnly)});
    else if (links > 1)
        facts->push_back({false, "it has " + std::to_string(links) +
                                     " hard links, which a change would part into separate stores, so it is read "
                                     "but never changed: " + StatusText(Dbn_StatusDbnStoreWriteFailed)});
    else
        facts->push_back({true, "it can be changed"});
}

uint32_t Where(NameStore *store, std::string *text)
{
    return CodePagePath(StateOf(store)->Full, text) ? 0 : Dbn_StatusDbnPathNotInCodePage;
}

}  // namespace

extern const StoreKind FileStoreKind = {"file", "", Open, Close, List, Lookup, Count, Add, Drop, Rename, Modify, AddAll,
                                        Facts, Where};
