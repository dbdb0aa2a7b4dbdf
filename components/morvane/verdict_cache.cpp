/*
 * Carries the results of file inspections from one search to the next. OpenVerdictCache must come
 * first; the search then looks files up, remembers what it knows of them and reports the folders
 * it walked, and CloseVerdictCache merges this with the old entries and writes the file if
 * something changed. Entries and Index stay as read during the search, while Next, InNext, Walked
 * and Changed collect what is new. With On false, the other calls do nothing.
 */
#include "verdict_cache.h"

#include <windows.h>

#include "component_files.h"

// Supplied by the linker; its address is the base of the module that holds this code.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// Sharing for deletion lets another process move a new cache over this one while it is being read.
const DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool ReadWhole(const std::wstring &path, std::string *bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size;
    // The size is bounded before memory is reserved and before it is narrowed to a DWORD. Zero is
    // refused, so there is a first byte to read into; pipes and devices fail the disk test.
    bool ok = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) && size.QuadPart > 0 &&
              size.QuadPart <= (LONGLONG)CacheBytesMax;
    DWORD got = 0;
    if (ok) {
        bytes->resize((size_t)size.QuadPart);
        ok = ReadFile(file, &(*bytes)[0], (DWORD)bytes->size(), &got, nullptr) && got == bytes->size();
    }
    CloseHandle(file);
    return ok;
}

bool SameEntry(const CacheEntry &a, const CacheEntry &b)
{
    return a.Path == b.Path && a.Size == b.Size && a.Written == b.Written && a.Created == b.Created &&
           a.Result == b.Result && a.Identification == b.Identification;
}

// Needs the folder with its closing separator and accepts direct children only: for "C:\a\",
// "C:\a\x.dll" matches and "C:\a\b\x.dll" does not.
bool InFolder(const std::u16string &path, const std::u16string &folder)
{
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path.find_first_of(u"\\/", folder.size()) == std::u16string::npos;
}

}  // namespace

void OpenVerdictCache(VerdictCache *cache)
{
    cache->On = false;
    cache->Changed = false;
    std::wstring value;
    if (EnvironmentText(L"" MORVANE_CACHE_VARIABLE, &value) && value == L"0")
        return;
    std::wstring path;
    ComponentPathKind kind =
        ComponentFilePath(L"" MORVANE_CACHE_VARIABLE, L"" MORVANE_CACHE_FILE, &__ImageBase, COMPONENT_PATH_MAX, &path);
    if (kind != ComponentPathVariable && kind != ComponentPathDefault)
        return;
    if (!LongFormPath(path, &cache->Path))
        return;
    cache->On = true;
    cache->Default = kind == ComponentPathDefault;
    std::string bytes;
    // When reading or parsing fails the cache stays on, so closing it can write a fresh file.
    if (ReadWhole(cache->Path, &bytes) &&
        ParseVerdictCache((const uint8_t *)bytes.data(), bytes.size(), ImageReaderVersion, &cache->Entries)) {
        // Should a path occur twice, the later entry wins.
        for (size_t i = 0; i < cache->Entries.size(); ++i)
            cache->Index[cache->Entries[i].Path] = i;
    }
}

const CacheEntry *CachedInspection(const VerdictCache *cache, const std::u16string &path, uint64_t size,
                                   uint64_t written, uint64_t created)
{
    if (!cache->On)
        return nullptr;
    auto found = cache->Index.find(path);
    if (found == cache->Index.end())
        return nullptr;
    const CacheEntry &e = cache->Entries[found->second];
    // The result points into Entries, so it is valid only while that vector is left unchanged.
    return e.Size == size && e.Written == written && e.Created == created ? &e : nullptr;
}

void RememberInspection(VerdictCache *cache, const CacheEntry &entry)
{
    if (!cache->On || !cache->InNext.insert(entry.Path).second)
        return;  // a folder searched twice tells of its files once
    auto found = cache->Index.find(entry.Path);
    // Only a new or differing entry marks a change; a search that confirms what was known causes
    // no write.
    if (found == cache->Index.end() || !SameEntry(cache->Entries[found->second], entry))
        cache->Changed = true;
    cache->Next.push_back(entry);
}

void WalkedFolder(VerdictCache *cache, const std::u16string &folder)
{
    if (cache->On)
        cache->Walked.push_back(folder);
}

void CloseVerdictCache(VerdictCache *cache)
{
    if (!cache->On)
        return;
    std::vector<CacheEntry> kept;
    size_t forgotten = 0;
    for (const CacheEntry &e : cache->Entries) {
        bool walked = false;
        for (const std::u16string &folder : cache->Walked)
            walked = walked || InFolder(e.Path, folder);
        if (!walked)
            kept.push_back(e);
        else
            ++forgotten;
    }
    // Every old entry of a walked folder was either remembered again or is gone.
    size_t remembered = 0;
    for (const CacheEntry &e : cache->Next)
        remembered += cache->Index.count(e.Path);
    // Changed does not show files that vanished; the counts do. If a walked folder had 3 old
    // entries and 2 were remembered, 3 differs from 2 and the cache is rewritten.
    if (!cache->Changed && forgotten == remembered)
        return;
    // This search's entries go first, so the limit drops old ones before new ones.
    std::vector<CacheEntry> all = cache->Next;
    for (CacheEntry &e : kept) {
        if (all.size() >= CacheEntriesMax)
            break;
        all.push_back(std::move(e));
    }
    if (all.size() > CacheEntriesMax)
        all.resize(CacheEntriesMax);
    std::string bytes = FormatVerdictCache(all, ImageReaderVersion);
    // ReadWhole would refuse a file this large, so the old one is left in place.
    if (bytes.size() > CacheBytesMax)
        return;
    if (cache->Default && !ParentFolderExistsAt(cache->Path.c_str()))
        CreateParentFoldersAt(cache->Path.c_str());
    // Written whole beside it, then put in its place: a reader finds the
    // old cache or the new one, never a part.
    wchar_t unique[40];
    // Two characters, 16 hex digits and ".tmp" make 22, which fits the buffer with its terminator.
    wsprintfW(unique, L".~%08lx%08lx.tmp", GetCurrentProcessId(), GetTickCount());
    const std::wstring temporary = cache->Path + unique;
    // CREATE_NEW fails if the name exists, so another writer's temporary file is not overwritten.
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    bool whole = WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr) && written == bytes.size();
    // Must be closed before the move, because it was opened without any sharing.
    CloseHandle(file);
    if (!whole || !MoveFileExW(temporary.c_str(), cache->Path.c_str(), MOVEFILE_REPLACE_EXISTING))
        DeleteFileW(temporary.c_str());
}
