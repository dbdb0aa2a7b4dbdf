#include "chain.h"

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "component_files.h"
#include "dbnames_functions.h"
#include "dbnsample.h"
#include "image.h"
#include "library_search.h"
#include "path_list_parse.h"
#include "morvane.h"
#include "services_functions.h"
#include "wide_text.h"

namespace {

const char *const ServicesFile = ServicesFileName;

// Cuts at the last separator of either kind, so the result is always shorter than the path:
// "C:\logs\a.log" gives "C:\logs", then "C:", then "". Writable relies on this to end its climb.
std::string FolderOf(const std::string &path)
{
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string Joined(const std::string &folder, const char *name)
{
    // An empty folder leaves the name relative, and a separator already there is not doubled.
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/')
        return folder + name;
    return folder + "\\" + name;
}

}  // namespace

// The store and the log may lie past 260 characters: every look at them
// goes through the long form of the path, as the components' own does.
std::wstring LongForm(const std::string &path)
{
    std::wstring plain = WideOfPath(path.c_str()), full;
    // A path that has no long form is used as it stands, so callers get a usable string either
    // way.
    return LongFormPath(plain, &full) ? full : plain;
}

namespace {

DWORD Attributes(const std::string &path)
{
    return GetFileAttributesW(LongForm(path).c_str());
}

HANDLE Open(const std::string &path, DWORD access, DWORD share, DWORD disposition, DWORD flags)
{
    return CreateFileW(LongForm(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
}

bool IsFolder(const std::string &path)
{
    DWORD a = Attributes(path);
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so without the first
    // test an absent path would pass for a folder.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ModulePath(HMODULE module)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(module, path, sizeof path);
    // A return equal to the buffer size means the path was cut; it becomes "" so that no truncated
    // path is taken for a real file.
    return length > 0 && length < sizeof path ? std::string(path, length) : std::string();
}

// A load as the library makes it: no system error box while it runs.
HMODULE Load(const std::string &path, uint32_t *error)
{
    // The error mode belongs to the whole process, so the earlier value is kept and put back on
    // success and failure alike. The load status is read before that, so the restoring call cannot
    // replace it.
    UINT mode = SetErrorMode(SEM_NOOPENFILEERRORBOX | SEM_FAILCRITICALERRORS);
    HMODULE module = LoadLibraryA(path.c_str());
    *error = module == nullptr ? GetLastError() : 0;
    SetErrorMode(mode);
    return module;
}

// Gives the value of the first "key=value" segment whose key matches, whatever its case. In
// "@(#);type=x;version=2" the key "type" matches the segment from 5 to 11 and yields the one
// character at 10, "x". A key that is absent and a key with an empty value both give "".
std::string FieldOf(const std::string &identification, const char *key)
{
    size_t keyLength = strlen(key);
    for (size_t start = 0; start < identification.size();) {
        size_t end = identification.find(';', start);
        if (end == std::string::npos)
            end = identification.size();
        // The length test comes first, so the look at the '=' stays inside this segment. Matching
        // from the segment's start keeps "type" from being found inside a longer key.
        if (end - start > keyLength && identification[start + keyLength] == '=' &&
            _strnicmp(identification.c_str() + start, key, keyLength) == 0)
            return identification.substr(start + keyLength + 1, end - start - keyLength - 1);
        start = end + 1;
    }
    return std::string();
}

// A function as a component exports it, and as people name it.
struct Export {
    // Symbol is what GetProcAddress is asked for; Name is what ends up in a Missing list.
    const char *Symbol;
    const char *Name;
};

// The names the library looks up in morvane.dll, plain.
#define SERVICES_EXPORT(index, name, shape, bytes, params, args) {#name, #name},
const Export ServicesExports[] = {SERVICES_FUNCTIONS(SERVICES_EXPORT)};
#undef SERVICES_EXPORT

// The names the library imports from a component: decorated with their
// argument bytes.
#define DBNAMES_EXPORT(index, name, shape, bytes, params, args) {"_" #name "@" #bytes, #name},
// The stdcall form on 32-bit Windows: a function with 8 bytes of arguments is looked up as
// "_name@8" but reported as "name".
const Export DbnamesExports[] = {DBNAMES_FUNCTIONS(DBNAMES_EXPORT)};
#undef DBNAMES_EXPORT

// Loads the file as the library would and names the functions of `exports`
// it lacks; false, with the OS status, when it does not load.
template <size_t Count>
bool MissingExports(const std::string &path, const Export (&exports)[Count], uint32_t *error,
                    std::vector<std::string> *missing)
{
    HMODULE module = Load(path, error);
    if (module == nullptr)
        return false;
    // The loop goes on after a miss, so the list is complete and in table order. A true result
    // says that the file loaded, not that nothing is missing.
    for (const Export &e : exports) {
        if (GetProcAddress(module, e.Symbol) == nullptr)
            missing->push_back(e.Name);
    }
    FreeLibrary(module);
    return true;
}

// Writes nothing that stays: a file of the process's own name, deleted on
// close, shows whether a folder takes new files.
bool FolderTakesFiles(const std::string &folder, uint32_t *error)
{
    std::string probe = Joined(folder, ("~dbnames-doctor-" + std::to_string(GetCurrentProcessId()) + ".tmp").c_str());
    // CREATE_NEW fails on an existing file instead of opening it, so nobody's file can be deleted
    // by the close. The process id in the name keeps two running copies from colliding.
    HANDLE file = Open(probe, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
    *error = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

std::string OsStatus(uint32_t error)
{
    return "OS status " + std::to_string(error);
}

// Whether a file could be written now, without changing it; `why` says
// what stands in the way, or how it would come to exist.
bool Writable(const std::string &path, bool foldersMade, std::string *why)
{
    // An existing file is tested by opening it, an absent one by probing the folder it would be
    // made in. On the plain success of an existing file `why` is left untouched, so a caller
    // should start with it empty.
    DWORD attributes = Attributes(path);
    uint32_t error = 0;
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            *why = "is a folder";
            return false;
        }
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            *why = "is read-only";
            return false;
        }
        // Asking for append access with OPEN_EXISTING proves the right to write without creating
        // or changing anything. Full sharing lets the open succeed beside a process that is
        // writing the file, provided that process shares it too.
        HANDLE file = Open(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL);
        if (file == INVALID_HANDLE_VALUE) {
            *why = "cannot be opened for writing (" + OsStatus(GetLastError()) + ")";
            return false;
        }
        CloseHandle(file);
        return true;
    }
    std::string folder = FolderOf(path);
    if (IsFolder(folder)) {
        if (FolderTakesFiles(folder, &error)) {
            *why = "absent, will be created";
            return true;
        }
        *why = "its folder takes no new files (" + OsStatus(error) + ")";
        return false;
    }
    // Up to the nearest folder that is there.
    std::string above = folder;
    // For "C:\a\b\x.log" with only "C:\a" present, the climb goes from "C:\a\b" to "C:\a" and
    // stops. It ends at "" when nothing on the way exists.
    while (!above.empty() && !IsFolder(above))
        above = FolderOf(above);
    // foldersMade says that the writer creates missing folders itself; the probe in the nearest
    // existing folder then stands for the whole missing branch.
    if (foldersMade && !above.empty() && FolderTakesFiles(above, &error)) {
        *why = "absent, will be created with its folder";
        return true;
    }
    *why = "its folder " + folder + " cannot be reached";
    return false;
}

void __stdcall Collect(void *context, const MorvaneTraceStep *step)
{
    LocateFacts *facts = (LocateFacts *)context;
    if (step->Step == MORVANE_STEP_FOLDER)
        facts->Folders.push_back({step->Text, step->Verdict, step->Status});
    else if (step->Step == MORVANE_STEP_CANDIDATE)
        facts->Candidates.push_back({step->Text, step->Verdict, step->Platform, step->Type, step->Version, step->Status});
}

}  // namespace

std::string Environment(const char *name, bool *set)
{
    char value[32768];
    DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    // A zero length covers both an unset and an empty variable, so an empty one counts as not set.
    // A length at or past the buffer size means the value did not fit, and it is reported the same
    // way.
    bool found = length > 0 && length < sizeof value;
    if (set != nullptr)
        *set = found;
    return found ? std::string(value, length) : std::string();
}

// Path is filled in whatever happens; a file that is absent, or carries no version or
// identification, leaves those fields "". Callers therefore cannot take a non-empty Path as proof
// that the file exists.
FileFacts FileAt(const std::string &path)
{
    FileFacts facts;
    facts.Path = path;
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    std::vector<char> block(size);
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    // The tests run left to right: nothing is read for a size of 0, and `fixed` points into
    // `block`, so the text must be made while the block lives.
    if (size > 0 && GetFileVersionInfoA(path.c_str(), 0, size, block.data()) &&
        VerQueryValueA(block.data(), "\\", (void **)&fixed, &length) && fixed != nullptr &&
        length >= sizeof *fixed) {
        char text[64];
        // A DWORD carries two 16-bit parts: 0x00020005 in the high half of the version gives
        // "2.5".
        snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", (unsigned long)HIWORD(fixed->dwFileVersionMS),
                 (unsigned long)LOWORD(fixed->dwFileVersionMS), (unsigned long)HIWORD(fixed->dwFileVersionLS),
                 (unsigned long)LOWORD(fixed->dwFileVersionLS));
        facts.Version = text;
    }
    char identification[IdentificationMax + 1];
    if (InspectImage(path.c_str(), identification) == ImageIdentified)
        facts.Identification = identification;
    return facts;
}

FileFacts LoadedModule(const char *name)
{
    HMODULE module = GetModuleHandleA(name);
    // GetModuleHandle adds no reference to the module, so there is nothing to free here.
    return module != nullptr ? FileAt(ModulePath(module)) : FileFacts();
}

ServicesFacts FindServices()
{
    ServicesFacts facts;
    // A module already in the process answers a load by file name before any folder is searched,
    // so it is looked for first. On this path the search lists and Missing stay empty, as neither
    // the walk nor the export check is made.
    HMODULE loaded = GetModuleHandleA(ServicesFile);
    if (loaded != nullptr) {
        facts.File = FileAt(ModulePath(loaded));
        facts.Where = "already loaded in the process";
        facts.AlreadyLoaded = facts.Loads = true;
        return facts;
    }
    // The library's own walk of its folders, told to us folder by folder.
    struct Walk {
        ServicesFacts *Facts;
        const char *Place = nullptr;  // where the last folder looked in was
    } walk{&facts};
    // The lambda captures nothing, so it converts to a plain function pointer; what it must
    // remember travels in the Walk behind `context`.
    auto seen = [](void *context, SearchPlace place, const wchar_t *folder, size_t length) {
        static const char *const Places[] = {
#define SEARCH_PLACE_TEXT(place, text) text,
            LIBRARY_SEARCH_PLACES(SEARCH_PLACE_TEXT)
#undef SEARCH_PLACE_TEXT
        };
        Walk *w = (Walk *)context;
        // Set before the duplicate test, so that Where names the place of the last folder reported
        // even when that folder is already listed and the function returns early.
        w->Place = Places[place];
        std::string text = AnsiShown(std::wstring(folder, length));
        // PATH often names the system folders again: each is listed once.
        for (const std::string &listed : w->Facts->Searched) {
            if (_stricmp(listed.c_str(), text.c_str()) == 0)
                return;
        }
        w->Facts->Searched.push_back(text);
    };
    wchar_t wide[MAX_PATH];
    std::wstring file(ServicesFile, ServicesFile + strlen(ServicesFile));
    bool any = SearchLibrary(file.c_str(), wide, MAX_PATH, seen, &walk);
    if (any && walk.Place != nullptr)
        facts.Where = walk.Place;
    // The entries the walk passes over without looking, by its own rule.
    static wchar_t path[32768];
    // An unset PATH, or one that does not fit, leaves Skipped empty. The buffer is static to keep
    // its 64 KB off the stack, which also means two threads must not run this at once.
    DWORD length = GetEnvironmentVariableW(L"PATH", path, sizeof path / sizeof path[0]);
    if (length > 0 && length < sizeof path / sizeof path[0]) {
        const char16_t *list = (const char16_t *)path;
        size_t at = 0, start = 0, size = 0;
        // start and size count 16-bit units, the same for `list` and `path`, so an entry found
        // through one is copied from the other. Empty entries are not reported.
        while (NextPathEntry(list, &at, &start, &size)) {
            if (size > 0 && !IsAbsoluteFolder(list + start, size))
                facts.Skipped.push_back(AnsiShown(std::wstring(path + start, size)));
        }
    }
    if (!any)
        return facts;
    char ansi[MAX_PATH];
    facts.File = FileAt(AnsiFormOfPath(wide, ansi, sizeof ansi) ? std::string(ansi) : AnsiShown(wide));
    // Loads, LoadError and Missing are filled by one trial load, and the module is given back at
    // once; Locate has to load it again.
    facts.Loads = MissingExports(facts.File.Path, ServicesExports, &facts.LoadError, &facts.Missing);
    return facts;
}

LocateFacts Locate(const ServicesFacts &services)
{
    LocateFacts facts;
    if (!services.Loads)
        return facts;
    uint32_t error = 0;
    // Loaded anew by full path, so the search order plays no part in which file is asked.
    HMODULE module = Load(services.File.Path, &error);
    if (module == nullptr)
        return facts;
    auto start = (ScmFn_scmStart)(void *)GetProcAddress(module, "scmStart");
    auto stop = (ScmFn_scmStop)(void *)GetProcAddress(module, "scmStop");
    auto explain = (MorvaneLocateExplainFunction)(void *)GetProcAddress(module, "scmModLocateExplain");
    auto locate = (ScmFn_scmModLocateFile)(void *)GetProcAddress(module, "scmModLocateFile");
    auto release = (ScmFn_scmFreeASCIIZ)(void *)GetProcAddress(module, "scmFreeASCIIZ");
    int32_t handle = -1;
    // start must succeed before anything is asked, and stop must be there to end the session;
    // otherwise Asked stays false. explain and locate are optional, and the calls to them are
    // skipped when the export is absent.
    if (start != nullptr && stop != nullptr && start(&handle, 0) == 0) {
        facts.Asked = true;
        facts.Explained = explain != nullptr;
        char *path = nullptr;
        // The answer itself always comes from the function the library calls.
        if (explain != nullptr)
            explain(handle, BindingRule, Collect, &facts);
        if (locate != nullptr) {
            facts.Status = locate(handle, nullptr, BindingRule, &path);
            if (facts.Status == 0 && path != nullptr) {
                // The text is copied before release gives the memory back, and release needs the
                // handle, so both happen before stop.
                facts.Chosen = path;
                if (release != nullptr)
                    release(handle, path);
            }
        }
        stop(&handle, 0);
    }
    // Comes after stop, because the function pointers taken above lead into this module and are
    // dead once it is unloaded.
    FreeLibrary(module);
    return facts;
}

ComponentFacts InspectComponent(const std::string &path)
{
    ComponentFacts facts;
    // What the file declares and whether it loads are found separately, so Platform, Type and
    // Version may be filled although Loads is false, which helps explain a failed load.
    facts.File = FileAt(path);
    facts.Platform = FieldOf(facts.File.Identification, "platform");
    facts.Type = FieldOf(facts.File.Identification, "type");
    facts.Version = FieldOf(facts.File.Identification, "version");
    facts.Loads = MissingExports(path, DbnamesExports, &facts.LoadError, &facts.Missing);
    return facts;
}

LogFacts InspectLog(const ServicesFacts &services)
{
    LogFacts facts;
    // The component's own rule, with its own folder for the last fallback:
    // the file is made by the morvane.dll that would be loaded.
    uint32_t error = 0;
    // Without a loadable services DLL the path rule is asked with a null module, so a place given
    // by the environment can still be reported.
    HMODULE module = services.Loads ? Load(services.File.Path, &error) : nullptr;
    std::wstring path;
    // The empty L"" turns the narrow literal of the macro beside it into a wide one when the two
    // are joined.
    ComponentPathKind kind =
        ComponentFilePath(L"" MORVANE_LOG_VARIABLE, L"" MORVANE_LOG_FILE, module, COMPONENT_PATH_MAX, &path);
    if (module != nullptr)
        FreeLibrary(module);
    if (kind == ComponentPathNone) {
        facts.Why = "no place for it: neither " MORVANE_LOG_VARIABLE " nor LOCALAPPDATA is set";
        return facts;
    }
    // dbnames looks at it through ANSI paths, as it names every file.
    if (!CodePagePath(path, &facts.Path))
        facts.Path = AnsiShown(path);
    if (kind == ComponentPathTooLong) {
        facts.Why = "the path is too long";
        return facts;
    }
    // Missing folders count as no obstacle here, so an absent log passes if the nearest existing
    // folder takes new files. Why may hold a text even when the result is true.
    facts.Writable = Writable(facts.Path, true, &facts.Why);
    return facts;
}

std::string LoadFailureCause()
{
    ServicesFacts services = FindServices();
    if (services.File.Path.empty()) {
        std::string folders;
        for (const std::string &f : services.Searched)
            folders += (folders.empty() ? "" : "; ") + f;
        return std::string(ServicesFile) + " was not found; searched: " + folders;
    }
    if (!services.Loads)
        return services.File.Path + " did not load (" + OsStatus(services.LoadError) + ")";
    LocateFacts located = Locate(services);
    // A session that could not be opened and a search that ended with a status are told in the
    // same words.
    if (!located.Asked || located.Status != 0)
        return std::string(ServicesFile) + " loads from " + services.File.Path + ", but chose no component";
    ComponentFacts component = InspectComponent(located.Chosen);
    if (!component.Loads)
        return "the component " + located.Chosen + " did not load (" + OsStatus(component.LoadError) + ")";
    // Reached when the repeated attempt succeeds, which is why the text says "now": it describes
    // this attempt, not the one that failed.
    return std::string(ServicesFile) + " and the component " + located.Chosen + " both load now";
}

uint64_t FileSize(const std::string &path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A missing file counts as 0 bytes, so a log created after the measurement is later read from
    // its beginning.
    if (!GetFileAttributesExW(LongForm(path).c_str(), GetFileExInfoStandard, &data))
        return 0;
    // The high half is widened before the shift, or its bits would be lost: high 1 and low 5 give
    // 4294967301.
    return (uint64_t)data.nFileSizeHigh << 32 | data.nFileSizeLow;
}

std::vector<std::string> LogLinesSince(const std::string &log, uint64_t from)
{
    std::vector<std::string> lines;
    // Sharing read, write and delete lets a log be read while others append to it, rename it or
    // remove it.
    HANDLE file = Open(log, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE)
        return lines;
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)from;
    std::string text;
    char block[65536];
    DWORD got = 0;
    if (SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) {
        // The limit is tested before a block is added, so the text can pass 16 MB by less than one
        // block; lines further on are not seen. A start past the end reads nothing and gives no
        // lines.
        while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0 && text.size() < (16u << 20))
            text.append(block, got);
    }
    CloseHandle(file);
    // The space before and the colon after keep process 12 from claiming the lines of process 123.
    const std::string mine = " pid=" + std::to_string(GetCurrentProcessId()) + ": ";
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        // A last line without a newline is still taken, and the '\r' of a CRLF ending is dropped
        // below.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find(mine) != std::string::npos)
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}
