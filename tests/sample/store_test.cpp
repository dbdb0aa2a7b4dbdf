// The store and the event log where a shared store, a large one, an odd
// path or a log that cannot be written used to break them: the components
// beside this program, reached through qarnith.dll as an application
// reaches them, with the store, the log and the default location in a
// folder of each case's own.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dbnsample.h"
#include "morvane.h"
#include "qarnith.h"
#include "switched_adds.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

typedef std::chrono::steady_clock Clock;
const size_t PathRoom = 4096;

std::wstring Widen(const std::string &text)
{
    std::wstring wide(text.size() + 1, L'\0');
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], (int)wide.size());
    wide.resize(n > 0 ? n - 1 : 0);
    return wide;
}

// Every file operation of the tests goes through the long form, so that
// paths past 260 characters are no special case here.
std::wstring Long(const std::string &path)
{
    return L"\\\\?\\" + Widen(path);
}

bool Exists(const std::string &path)
{
    return GetFileAttributesW(Long(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadText(const std::string &path)
{
    HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "";
    LARGE_INTEGER size;
    GetFileSizeEx(file, &size);
    std::string text((size_t)size.QuadPart, '\0');
    DWORD got = 0;
    if (!text.empty())
        ReadFile(file, &text[0], (DWORD)text.size(), &got, nullptr);
    CloseHandle(file);
    text.resize(got);
    return text;
}

void WriteText(const std::string &path, const std::string &text)
{
    HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, text.data(), (DWORD)text.size(), &written, nullptr));
    CloseHandle(file);
}

void MakeFolders(const std::string &path)
{
    for (size_t at = path.find('\\', 3); ; at = path.find('\\', at + 1)) {
        CreateDirectoryW(Long(path.substr(0, at)).c_str(), nullptr);
        if (at == std::string::npos)
            break;
    }
}

// A folder and all below it, however long its paths.
void RemoveTree(const std::wstring &folder)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring path = folder + L"\\" + name;
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

std::vector<std::string> FilesIn(const std::string &folder)
{
    std::vector<std::string> files;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return files;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(files.begin(), files.end());
    return files;
}

// A store file of `count` names N0000000, N0000001, ... (in reverse order
// when asked: a store edited by hand), each line padded with `info`.
std::string StoreText(size_t count, const std::string &info = "", bool reversed = false)
{
    std::string text = "# dbnames store 1\r\n";
    text.reserve(count * (24 + info.size()));
    char name[16];
    for (size_t i = 0; i < count; ++i) {
        snprintf(name, sizeof name, "N%07u", (unsigned)(reversed ? count - 1 - i : i));
        text.append(name).append("\tlocal\th\t").append(info).append("\r\n");
    }
    return text + "# end " + std::to_string(count) + "\r\n";
}

// ---- the calls, through qarnith.dll ----------------------------------------------

uint32_t Add(const std::string &name)
{
    return QARNITH_STATUS(SQLAddDatabaseName(name.c_str(), nullptr, DBN_LOCAL, nullptr, -1, nullptr));
}

uint32_t Drop(const std::string &name)
{
    return QARNITH_STATUS(SQLDropDatabaseName(name.c_str()));
}

uint32_t Rename(const std::string &from, const std::string &to)
{
    return QARNITH_STATUS(SQLRenameDatabase(from.c_str(), to.c_str()));
}

uint32_t SetInfo(const std::string &name, const std::string &info)
{
    return QARNITH_STATUS(
        SQLModifyDatabaseInfo(name.c_str(), nullptr, DBN_KEEP, info.c_str(), -1, nullptr));
}

uint32_t Count(int32_t *count)
{
    *count = -1;
    return QARNITH_STATUS(SQLGetCountDatabaseNames(count));
}

int32_t CountOf()
{
    int32_t n;
    uint32_t status = Count(&n);
    return status == 0 ? n : -(int32_t)status;
}

// The store's lock as another process (or machine) holds it: a byte-range
// lock on the file beside the store, taken through any spelling of its path
// (or on the lock file named in full, with no suffix).
struct HeldLock {
    HeldLock(const std::string &store, bool exclusive, const char *suffix = ".lock")
    {
        File = CreateFileW(Long(store + suffix).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, 0, nullptr);
        OVERLAPPED at = {};
        Held = File != INVALID_HANDLE_VALUE &&
               LockFileEx(File, LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0), 0, 1, 0, &at);
    }
    ~HeldLock() { Release(); }
    void Release()
    {
        if (File == INVALID_HANDLE_VALUE)
            return;
        OVERLAPPED at = {};
        UnlockFileEx(File, 0, 1, 0, &at);
        CloseHandle(File);
        File = INVALID_HANDLE_VALUE;
    }
    HANDLE File = INVALID_HANDLE_VALUE;
    bool Held = false;
};

class StoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
        Root = (Here() / "work" / (std::string(test->test_suite_name()) + "." + test->name())).string();
        RemoveTree(Long(Root));
        MakeFolders(Root + "\\data");
        Store = Root + "\\data\\dbnames.txt";
        Log = Root + "\\log\\events.log";
        MakeFolders(Root + "\\log");  // a folder the user names is never made
        // The default location, should anything fall back to it.
        Local = Root + "\\local";
        SetStore(Store);
        SetLog(Log);
        SetEnvironmentVariableA("LOCALAPPDATA", Local.c_str());
    }

    void TearDown() override
    {
        SQLUnloadDBNames(0);
        SetStore("");
        SetLog("");
        if (!HasFailure())
            RemoveTree(Long(Root));
    }

    static void SetStore(const std::string &path)
    {
        SetEnvironmentVariableA(DBN_STORE_VARIABLE, path.empty() ? nullptr : path.c_str());
    }

    // The store at `path` takes two adds and a drop, and lists what is left.
    static void ExpectChangesWork(const std::string &path)
    {
        SetStore(path);
        EXPECT_EQ(Add("SALES"), 0u);
        EXPECT_EQ(Add("HR"), 0u);
        EXPECT_EQ(Drop("SALES"), 0u);
        std::vector<std::string> names;
        EXPECT_EQ(ListNames(&names), 0u);
        EXPECT_EQ(names, std::vector<std::string>{"HR"});
    }

    // The log is opened when the library binds: unbound, the next call
    // binds with the log named now.
    static void SetLog(const std::string &path)
    {
        SQLUnloadDBNames(0);
        SetEnvironmentVariableA(MORVANE_LOG_VARIABLE, path.empty() ? nullptr : path.c_str());
    }

    // The component's lines in the log: type and text.
    std::vector<std::pair<std::string, std::string>> Events(const std::string &log)
    {
        std::vector<std::pair<std::string, std::string>> events;
        std::string text = ReadText(log);
        std::regex line(R"(\S+ DBNames (\S+) pid=\d+: ([^\r\n]*)\r?\n)");
        for (std::sregex_iterator m(text.begin(), text.end(), line), end; m != end; ++m)
            events.emplace_back((*m)[1], (*m)[2]);
        return events;
    }

    std::string Root, Store, Log, Local;
};

// A drive letter that the prefix does not map.
std::string UnmappedDrive()
{
    for (char d = 'Q'; d <= 'Y'; ++d) {
        std::string root = std::string(1, d) + ":\\";
        if (GetDriveTypeA(root.c_str()) == DRIVE_NO_ROOT_DIR)
            return std::string(1, d) + ":";
    }
    return "";
}

// ---- limits: large stores answer at once -------------------------------------------------

TEST_F(StoreTest, StoreBeyondTheLimitsFailsAtOnceAndLeavesTheLockFree)
{
    struct Case {
        const char *What;
        std::string Text;
    };
    const Case cases[] = {
        // 1.85 million lines, 50 MB: larger than the file may be.
        {"50 MB, 1.85 million names", StoreText(1850000, "ab")},
        // Small enough, but more names than the store may hold.
        {"one name past the limit", StoreText(DBN_NAMES_MAX + 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        WriteText(Store, c.Text);
        Clock::time_point start = Clock::now();
        int32_t n;
        EXPECT_EQ(Count(&n), (uint32_t)Dbn_StatusDbnStoreTooLarge);
        std::vector<std::string> names;
        EXPECT_EQ(ListNames(&names), (uint32_t)Dbn_StatusDbnStoreTooLarge);
        EXPECT_EQ(Add("EXTRA"), (uint32_t)Dbn_StatusDbnStoreTooLarge);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_LT(seconds, 5.0) << "three calls on a store too large";
        // Nothing kept the lock, nothing changed the file.
        HeldLock other(Store, true);
        EXPECT_TRUE(other.Held);
        EXPECT_EQ(ReadText(Store).size(), c.Text.size());
    }
}

TEST_F(StoreTest, StoreAtTheLimitReadsInOrderAndItsDuplicatesAreFoundQuickly)
{
    // The most names a store holds, in reverse order as a hand edit might
    // leave them: read, sorted, and full.
    WriteText(Store, StoreText(DBN_NAMES_MAX, "", true));
    Clock::time_point start = Clock::now();
    EXPECT_EQ(CountOf(), DBN_NAMES_MAX);
    std::vector<std::string> names;
    ASSERT_EQ(ListNames(&names), 0u);
    ASSERT_EQ(names.size(), (size_t)DBN_NAMES_MAX);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(names.front(), "N0000000");
    EXPECT_EQ(Add("EXTRA"), (uint32_t)Dbn_StatusDbnStoreFull);
    // A look-up of the last name and of one that is not there.
    char host[64];
    int32_t size = sizeof host;
    int32_t location = -1;
    EXPECT_EQ(QARNITH_STATUS(SQLGetHostbyDBName("n0199999", host, &size, &location)), 0u);
    EXPECT_EQ(QARNITH_STATUS(SQLGetHostbyDBName("N9999999", host, &size, &location)),
              (uint32_t)Dbn_StatusDbnNotFound);

    // Two spellings of one name at the two ends of the file: a fault that
    // comparing every pair would take minutes to find.
    std::string text = StoreText(DBN_NAMES_MAX - 1);
    text.insert(text.find("\r\n") + 2, "n0199998\tlocal\th\t\r\n");
    text.replace(text.rfind("# end "), std::string::npos, "# end " + std::to_string(DBN_NAMES_MAX) + "\r\n");
    WriteText(Store, text);
    EXPECT_EQ(CountOf(), -(int32_t)Dbn_StatusDbnStoreCorrupt);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_LT(seconds, 20.0);
}

// A link to /dev/zero and a pipe that nobody writes (made by the test's
// set-up): neither is read without bound, neither gets a lock beside it.
TEST_F(StoreTest, FilesThatNeverEndAnswerAtOnce)
{
    const std::string folder = (Here() / "endless").string();
    const std::vector<std::string> made = {"pipe.txt", "zero.txt"};
    ASSERT_EQ(FilesIn(folder), made) << "the set-up did not make them";
    for (const std::string &name : made) {
        const std::string path = folder + "\\" + name;
        SCOPED_TRACE(path);
        SetStore(path);
        Clock::time_point start = Clock::now();
        EXPECT_EQ(CountOf(), -(int32_t)Dbn_StatusDbnStoreCorrupt);
        std::vector<std::string> names;
        EXPECT_EQ(ListNames(&names), (uint32_t)Dbn_StatusDbnStoreCorrupt);
        EXPECT_EQ(Add("SALES"), (uint32_t)Dbn_StatusDbnStoreCorrupt);
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5.0);
    }
    EXPECT_EQ(FilesIn(folder), made);
    EXPECT_FALSE(Exists("Z:\\dev\\zero.lock"));
}

// ---- where the store is, and where it is not ----------------------------------------------

TEST_F(StoreTest, StoreThatCannotBeReachedIsAnErrorAndNoFolderIsMade)
{
    std::string drive = UnmappedDrive();
    ASSERT_FALSE(drive.empty());
    const std::string cases[] = {
        drive + "\\share\\dbnames.txt",            // a drive that is not mapped
        Root + "\\missing\\deeper\\dbnames.txt",   // folders that are not there
        "\\\\nohost.invalid\\share\\dbnames.txt",  // a server that is not there
    };
    for (const std::string &path : cases) {
        SCOPED_TRACE(path);
        SetStore(path);
        int32_t n;
        EXPECT_EQ(Count(&n), (uint32_t)Dbn_StatusDbnStoreUnreachable);
        std::vector<std::string> names;
        EXPECT_EQ(ListNames(&names), (uint32_t)Dbn_StatusDbnStoreUnreachable);
        EXPECT_EQ(Add("SALES"), (uint32_t)Dbn_StatusDbnStoreUnreachable);
        EXPECT_EQ(Drop("SALES"), (uint32_t)Dbn_StatusDbnStoreUnreachable);
        // The log names the path the user set, which was not made.
        std::vector<std::pair<std::string, std::string>> events = Events(Log);
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[events.size() - 2].second, "add SALES failed: 8215 StatusDbnStoreUnreachable; store " + path);
    }
    EXPECT_FALSE(Exists(Root + "\\missing"));
    // Never another file in its place: the default store is not made (the
    // locator keeps its cache there, the user's own data).
    EXPECT_FALSE(Exists(Local + "\\Tessaly\\" DBN_STORE_FILE));

    // A store file not yet made in a folder that is there holds no names.
    SetStore(Store);
    EXPECT_EQ(CountOf(), 0);
    EXPECT_EQ(Add("SALES"), 0u);
    EXPECT_EQ(CountOf(), 1);
}

// The file a path names: volume and index, or zeros when it is not there.
std::pair<DWORD, ULONGLONG> FileIdentity(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    bool known = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return known ? std::make_pair(info.dwVolumeSerialNumber, ((ULONGLONG)info.nFileIndexHigh << 32) | info.nFileIndexLow)
                 : std::make_pair((DWORD)0, (ULONGLONG)0);
}

std::pair<DWORD, ULONGLONG> IdentityOf(const std::wstring &path)
{
    return FileIdentity(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

std::pair<DWORD, ULONGLONG> IdentityOfAnsi(const std::string &path)
{
    return FileIdentity(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

uint32_t StoreItem(std::string *text)
{
    std::vector<char> shown(PathRoom);
    int32_t length = 0;
    uint32_t status = QARNITH_STATUS(
        DBUGetInfo(0, 1, 0, DBN_ITEM_STORE_PATH, shown.data(), (int32_t)shown.size(), &length));
    *text = status == 0 ? shown.data() : "";
    return status;
}

TEST_F(StoreTest, PathsOutsideTheCodePageAreUsedAsTheyAre)
{
    // Omega has no form in the ANSI code pages this runs under; best fit
    // would make it "O", and so reach another, existing store.
    const std::wstring omega = L"\u03a9dir";
    char probe[8];
    BOOL substituted = FALSE;
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, omega.c_str(), -1, probe, sizeof probe, nullptr, &substituted);
    ASSERT_TRUE(substituted) << "the code page " << GetACP() << " can write the folder's name";
    const std::wstring data = Widen(Root) + L"\\data\\";
    ASSERT_TRUE(CreateDirectoryW((data + omega).c_str(), nullptr));
    MakeFolders(Root + "\\data\\Odir");
    const std::string other = Root + "\\data\\Odir\\names.txt";
    WriteText(other, StoreText(1));
    const std::string before = ReadText(other);

    const std::wstring store = data + omega + L"\\names.txt";
    SetEnvironmentVariableW(L"" DBN_STORE_VARIABLE, store.c_str());
    // Not there yet: it holds no names.
    EXPECT_EQ(CountOf(), 0);
    std::string shown;
    ASSERT_EQ(Add("SALES"), 0u);
    ASSERT_EQ(Add("HR"), 0u);
    EXPECT_EQ(Drop("HR"), 0u);
    EXPECT_EQ(CountOf(), 1);
    EXPECT_NE(ReadFile(fs::path(store)).find("SALES\tlocal"), std::string::npos);
    EXPECT_EQ(ReadText(other), before) << "another store was changed";
    // The store item is the path in its 8.3 short form, which reaches the
    // same file through any ANSI function.
    ASSERT_EQ(StoreItem(&shown), 0u);
    EXPECT_EQ(shown.find('?'), std::string::npos) << shown;
    EXPECT_EQ(IdentityOfAnsi(shown), IdentityOf(store)) << shown;
    EXPECT_NE(IdentityOf(store).second, 0u);

    // A file name outside the code page has no short form until the file
    // exists: the item says so rather than name another file.
    const std::wstring named = data + L"\u03a9.txt";
    SetEnvironmentVariableW(L"" DBN_STORE_VARIABLE, named.c_str());
    EXPECT_EQ(StoreItem(&shown), (uint32_t)Dbn_StatusDbnPathNotInCodePage) << shown;
    std::vector<std::pair<std::string, std::string>> events = Events(Log);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), std::make_pair(std::string("error"),
                                            "show the store's path failed: 8219 StatusDbnPathNotInCodePage; store " +
                                                Root + "\\data\\\\u03A9.txt"));
    EXPECT_EQ(Add("SALES"), 0u);
    ASSERT_EQ(StoreItem(&shown), 0u);
    EXPECT_EQ(IdentityOfAnsi(shown), IdentityOf(named)) << shown;
    SetEnvironmentVariableW(L"" DBN_STORE_VARIABLE, nullptr);
}

TEST_F(StoreTest, DefaultLocationIsMadeWhenMissing)
{
    SetStore("");
    EXPECT_EQ(CountOf(), 0);
    EXPECT_EQ(Add("SALES"), 0u);
    std::string made = Local + "\\Tessaly\\dbnames.txt";
    EXPECT_NE(ReadText(made).find("SALES\tlocal"), std::string::npos);
    char shown[PathRoom];
    int32_t length = 0;
    ASSERT_EQ(QARNITH_STATUS(DBUGetInfo(0, 1, 0, DBN_ITEM_STORE_PATH, shown, sizeof shown, &length)), 0u);
    EXPECT_EQ(_stricmp(shown, made.c_str()), 0) << shown;
}

TEST_F(StoreTest, LongPathsWorkOrFailWithoutFallingBack)
{
    // Folders of 60-character names down to a store path of about the
    // length asked for.
    auto pathOf = [&](size_t length) {
        std::string path = Root;
        for (int i = 0; path.size() + 75 < length; ++i)
            path += "\\" + std::string(60 - 2, 'f') + std::to_string(10 + i);
        std::string name(length - path.size() - 5, 's');
        return path + "\\" + name + ".txt";
    };
    // 250: the store fits the old limit, its temporary and lock files do not.
    for (size_t length : {250, 400, 1900}) {
        std::string path = pathOf(length);
        SCOPED_TRACE(std::to_string(path.size()) + " characters");
        MakeFolders(path.substr(0, path.rfind('\\')));
        ExpectChangesWork(path);
        EXPECT_NE(ReadText(path).find("HR\tlocal"), std::string::npos);
        std::vector<char> shown(PathRoom);
        int32_t length2 = 0;
        EXPECT_EQ(QARNITH_STATUS(DBUGetInfo(0, 1, 0, DBN_ITEM_STORE_PATH, shown.data(), (int32_t)shown.size(),
                                            &length2)),
                  0u);
        EXPECT_EQ(std::string(shown.data()), path);
    }
    // Past the limit: a status that says so, and no other file used.
    std::string tooLong = Root + "\\" + std::string(2100, 'x') + ".txt";
    SetStore(tooLong);
    EXPECT_EQ(CountOf(), -(int32_t)Dbn_StatusDbnPathTooLong);
    EXPECT_EQ(Add("SALES"), (uint32_t)Dbn_StatusDbnPathTooLong);
    EXPECT_FALSE(Exists(Local + "\\Tessaly\\" DBN_STORE_FILE));

    // The log past 260 characters too.
    std::string log = pathOf(420);
    SetLog(log);
    SetStore(Store);
    EXPECT_EQ(Add("LOGGED"), 0u);
    std::vector<std::pair<std::string, std::string>> events = Events(log);
    ASSERT_EQ(events.size(), 1u) << log;
    EXPECT_EQ(events[0].second, "added LOGGED (local, host localhost)");
}

// ---- a read-only store -------------------------------------------------------------------------

TEST_F(StoreTest, ReadOnlyStoreRefusesEveryChangeAndStaysAsItWas)
{
    ASSERT_EQ(Add("SALES"), 0u);
    ASSERT_EQ(Add("HR"), 0u);
    std::string before = ReadText(Store);
    ASSERT_TRUE(SetFileAttributesA(Store.c_str(), FILE_ATTRIBUTE_READONLY));
    struct Change {
        const char *What;
        uint32_t (*Run)();
    };
    const Change changes[] = {
        {"add", [] { return Add("NEW"); }},
        {"drop", [] { return Drop("HR"); }},
        {"rename", [] { return Rename("SALES", "REVENUE"); }},
        {"set-info", [] { return SetInfo("SALES", "text"); }},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(c.Run(), (uint32_t)Dbn_StatusDbnStoreReadOnly);
        EXPECT_EQ(ReadText(Store), before);
        EXPECT_NE(GetFileAttributesA(Store.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    }
    EXPECT_EQ(CountOf(), 2);
    EXPECT_EQ(FilesIn(Root + "\\data"), (std::vector<std::string>{"dbnames.txt", "dbnames.txt.lock"}));
    SetFileAttributesA(Store.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(Add("NEW"), 0u);
}

// ---- failures leave a trace ---------------------------------------------------------------------

TEST_F(StoreTest, FailedChangesAreLoggedAsErrorsWithStatusNameAndStore)
{
    ASSERT_EQ(Add("SALES"), 0u);
    ASSERT_EQ(Add("HR"), 0u);
    const std::string store = "; store " + Store;
    struct Case {
        uint32_t (*Run)();
        uint32_t Status;
        std::string Logged;
    };
    const Case cases[] = {
        {[] { return Add("sales"); }, Dbn_StatusDbnNameExists, "add sales failed: 8203 StatusDbnNameExists" + store},
        {[] { return Add("bad name!"); }, Dbn_StatusDbnBadName, "add bad name! failed: 8202 StatusDbnBadName" + store},
        {[] { return Drop("GONE"); }, Dbn_StatusDbnNotFound, "drop GONE failed: 8204 StatusDbnNotFound" + store},
        {[] { return Rename("SALES", "hr"); }, Dbn_StatusDbnNameExists,
         "rename SALES to hr failed: 8203 StatusDbnNameExists" + store},
        {[] { return SetInfo("GONE", "x"); }, Dbn_StatusDbnNotFound, "change GONE failed: 8204 StatusDbnNotFound" + store},
    };
    std::vector<std::pair<std::string, std::string>> expected = Events(Log);
    ASSERT_EQ(expected.size(), 2u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Logged);
        EXPECT_EQ(c.Run(), c.Status);
        expected.emplace_back("error", c.Logged);
    }
    EXPECT_EQ(Events(Log), expected);
}

// ---- a log that cannot be written ------------------------------------------------------------

TEST_F(StoreTest, EventLogThatCannotBeWrittenStopsNoOperation)
{
    MakeFolders(Root + "\\logdir");
    std::string readOnly = Root + "\\readonly.log";
    WriteText(readOnly, "kept\r\n");
    ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    // Whether this process may write a read-only file anyway (Wine run by
    // root does): then that one log is written, and only the rest must fail.
    HANDLE probe = CreateFileW(Long(readOnly).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                               nullptr);
    bool readOnlyWritable = probe != INVALID_HANDLE_VALUE;
    if (readOnlyWritable)
        CloseHandle(probe);
    struct Case {
        std::string Log;
        bool Writable;
    };
    const Case cases[] = {
        {Root + "\\logdir", false},                          // a folder
        {UnmappedDrive() + "\\logs\\events.log", false},     // a drive that is not there
        {readOnly + "\\events.log", false},                  // below a file
        {readOnly, readOnlyWritable},                        // a read-only file
    };

    HMODULE services = LoadLibraryA((Here() / "morvane.dll").string().c_str());
    ASSERT_NE(services, nullptr);
    auto start = (ScmFn_scmStart)(void *)GetProcAddress(services, "scmStart");
    auto stop = (ScmFn_scmStop)(void *)GetProcAddress(services, "scmStop");
    auto install = (ScmFn_scmEventLogInstall)(void *)GetProcAddress(services, "scmEventLogInstall");
    auto open = (ScmFn_scmEventLogOpen)(void *)GetProcAddress(services, "scmEventLogOpen");
    auto close = (ScmFn_scmEventLogClose)(void *)GetProcAddress(services, "scmEventLogClose");
    auto write = (ScmFn_scmEventLogWriteTextV)(void *)GetProcAddress(services, "scmEventLogWriteTextV");
    auto lastError = (ScmFn_scmEventLogGetLastError)(void *)GetProcAddress(services, "scmEventLogGetLastError");
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Log);
        SetLog(c.Log);
        // Reads and changes go on; the library's bind opens the log.
        std::string name = "NAME" + std::to_string(n++);
        EXPECT_EQ(CountOf(), n - 1);
        EXPECT_EQ(Add(name), 0u);
        EXPECT_EQ(CountOf(), n);
        // The log opens; its writes fail with their status and the reason.
        int32_t handle = -1, eventLog = 0;
        ASSERT_EQ(start(&handle, 0), 0u);
        ASSERT_EQ(install(handle, "Probe", 0, 0, 1), 0u);
        EXPECT_EQ(open(handle, "Probe", &eventLog, MORVANE_LOG_APPEND), 0u);
        const uint32_t *none = nullptr;
        uint32_t written = write(handle, eventLog, 1, "", "lost", 0, nullptr, &none);
        uint32_t error = 0;
        EXPECT_EQ(lastError(handle, eventLog, &error), 0u);
        if (!c.Writable) {
            EXPECT_EQ(written, (uint32_t)Morvane_StatusScmLogWriteFailed);
            EXPECT_NE(error, 0u);
        }
        EXPECT_EQ(close(handle, &eventLog), 0u);
        EXPECT_EQ(stop(&handle, 0), 0u);
    }
    if (!readOnlyWritable) {
        EXPECT_EQ(ReadText(readOnly), "kept\r\n");
    }
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
    FreeLibrary(services);
}

// ---- the lock -------------------------------------------------------------------------------------

// Runs `call` while another holder keeps the lock for a while; tells
// whether the call came back before the holder let go.
template <typename Call>
bool ReturnsWhileHeld(const std::string &store, bool exclusive, Call call, const char *suffix = ".lock")
{
    HeldLock held(store, exclusive, suffix);
    EXPECT_TRUE(held.Held);
    std::atomic<bool> released{false};
    std::thread holder([&] {
        Sleep(1500);
        released = true;
        held.Release();
    });
    call();
    bool early = !released;
    holder.join();
    return early;
}

TEST_F(StoreTest, ReadersShareTheLockAndWritersWaitForEveryHolder)
{
    ASSERT_EQ(Add("SALES"), 0u);
    int32_t n = 0;
    EXPECT_TRUE(ReturnsWhileHeld(Store, false, [&] { EXPECT_EQ(Count(&n), 0u); })) << "a read waited for a reader";
    EXPECT_FALSE(ReturnsWhileHeld(Store, false, [] { EXPECT_EQ(Add("HR"), 0u); })) << "a change did not wait";
    EXPECT_FALSE(ReturnsWhileHeld(Store, true, [&] { EXPECT_EQ(Count(&n), 0u); })) << "a read did not wait";
    EXPECT_EQ(n, 2);
}

// Threads adding while another switches the process between two stores:
// the component reopens its store under them, and every add acknowledged
// is in the store that was set when it began. Rounds of it, each on fresh
// stores, since a lost add needs a switch to land inside it.
TEST_F(StoreTest, ThreadsKeepEveryAddWhileTheStoreIsSwitched)
{
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string prefix = Root + "\\data\\" + std::to_string(round);
        EXPECT_EQ(SwitchedAddFaults({prefix + "a.txt", prefix + "b.txt"}, 4, 25), std::vector<std::string>{});
    }
    EXPECT_FALSE(Exists(Store)) << "an add went to the process's store, which was never set";
}

// The Z: spelling of a path on C:, as Wine maps both drives.
std::string OtherSpelling(const std::string &path)
{
    typedef char *(__cdecl * UnixNameFn)(const wchar_t *);
    auto unixName = (UnixNameFn)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    if (unixName == nullptr)
        return "";
    char *name = unixName(Widen(path).c_str());
    if (name == nullptr)
        return "";
    std::string spelt = std::string("Z:") + name;
    HeapFree(GetProcessHeap(), 0, name);
    std::replace(spelt.begin(), spelt.end(), '/', '\\');
    return spelt;
}

TEST_F(StoreTest, LockHoldsAcrossSpellingsOfThePath)
{
    std::string folder = "C:\\qarnith-store-" + std::to_string(GetCurrentProcessId());
    MakeFolders(folder);
    std::string onC = folder + "\\alias.txt";
    std::string onZ = OtherSpelling(onC);
    ASSERT_FALSE(onZ.empty());
    ASSERT_NE(_stricmp(onC.c_str(), onZ.c_str()), 0);
    SetStore(onZ);
    EXPECT_FALSE(ReturnsWhileHeld(onC, true, [] { EXPECT_EQ(Add("SALES"), 0u); }));
    SetStore(onC);
    EXPECT_FALSE(ReturnsWhileHeld(onZ, true, [] { EXPECT_EQ(Add("HR"), 0u); }));
    EXPECT_EQ(CountOf(), 2);
    RemoveTree(Long(folder));
}

TEST_F(StoreTest, NamesNearTheLimitKeepTheirLockAndTemporaryFilesWithinIt)
{
    const std::string data = Root + "\\data\\";
    // Two stores whose names differ only at their end, past where a name
    // too long to carry the lock's and temporary files' suffixes is cut.
    for (size_t length : {233, 234, 240, 251, 252, 253, 254, 255}) {
        SCOPED_TRACE(std::to_string(length) + " characters");
        RemoveTree(Long(Root + "\\data"));
        MakeFolders(Root + "\\data");
        const std::string name = std::string(length - 5, 'n') + "a.txt";
        const std::string sibling = std::string(length - 5, 'n') + "b.txt";
        ExpectChangesWork(data + name);
        std::vector<std::string> files = FilesIn(Root + "\\data");
        ASSERT_EQ(files.size(), 2u) << "no temporary file left, one lock";
        const std::string lock = files[0] == name ? files[1] : files[0];
        if (length <= 233) {
            EXPECT_EQ(lock, name + ".lock");
        }
        EXPECT_LE(lock.size(), 255u);
        SetStore(data + sibling);
        EXPECT_EQ(Add("OTHER"), 0u);
        files = FilesIn(Root + "\\data");
        EXPECT_EQ(files.size(), 4u) << "each store has a lock of its own";
        // Held, the store's lock keeps its writers waiting; the sibling's
        // writers go on.
        EXPECT_TRUE(ReturnsWhileHeld(data + lock, true, [] { EXPECT_EQ(Add("SIBLING"), 0u); }, ""));
        SetStore(data + name);
        EXPECT_FALSE(ReturnsWhileHeld(data + lock, true, [] { EXPECT_EQ(Add("SALES"), 0u); }, ""));
        EXPECT_EQ(CountOf(), 2);
    }
}

TEST_F(StoreTest, StoreHeldPastTheBoundAnswersBusyAndStaysAsItWas)
{
    ASSERT_EQ(Add("SALES"), 0u);
    std::string before = ReadText(Store);
    {
        HeldLock held(Store, true);
        ASSERT_TRUE(held.Held);
        Clock::time_point start = Clock::now();
        EXPECT_EQ(Add("HR"), (uint32_t)Dbn_StatusDbnStoreBusy);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_GT(seconds, 9.0);
        EXPECT_LT(seconds, 30.0);
    }
    EXPECT_EQ(ReadText(Store), before);
    EXPECT_EQ(Add("HR"), 0u);
}

TEST_F(StoreTest, LeftoversOfDeadWritersAreRemovedByTheNextWriter)
{
    ASSERT_EQ(Add("SALES"), 0u);
    const std::string data = Root + "\\data\\";
    WriteText(data + "dbnames.txt.~00c0ffee00120001.tmp", "# dbnames store 1\r\nHALF\tlo");
    // Not this store's temporary files: another store's ("dbnames.txt.~a"
    // and "other.txt" beside it, each writing its own), or no writer's.
    const std::vector<std::string> kept = {"dbnames.txt.bak",  "dbnames.txt.~x.txt", "dbnames.txt.~x.tmp",
                                           "other.txt.~1.tmp", "dbnames.txt.~a",     "dbnames.txt.~a.~00c0ffee00120001.tmp",
                                           "other.txt.~00c0ffee00120001.tmp"};
    for (const std::string &k : kept)
        WriteText(data + k, "mine");
    EXPECT_EQ(Add("HR"), 0u);
    std::vector<std::string> expected = kept;
    expected.push_back("dbnames.txt");
    expected.push_back("dbnames.txt.lock");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesIn(Root + "\\data"), expected);
    EXPECT_EQ(CountOf(), 2);
}

}  // namespace
