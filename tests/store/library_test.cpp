// The store library as dbnames.exe uses it, beside the fifteen functions:
// the store file's reader on bytes, the facts the doctor shows, the import
// of many names at once, and the kind a setting chooses, on real files in
// a folder of each case's own.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "name_store.h"
#include "test_files.h"

namespace {

const std::string Header = "# dbnames store 1\r\n";

// The defaults make a valid local entry, so a case spells out only the fields it is about.
StoreEntry Entry(const std::string &name, int32_t location = DBN_LOCAL, const std::string &host = "h",
                 const std::string &info = "")
{
    return StoreEntry{name, location, host, info};
}

std::vector<std::string> NamesOf(const StoreEntries &entries)
{
    std::vector<std::string> names;
    for (const StoreEntry &entry : entries)
        names.push_back(entry.Name);
    return names;
}

// ---- the reader and the writer -------------------------------------------------------------

struct BadText {
    const char *What;
    std::string Text;
    uint32_t Status;
    // Counted from 1. The too-large case expects 0, since there the text is refused as a whole and
    // no line is to blame.
    uint32_t Line;
};

TEST(StoreText, EveryFaultNamesItsLine)
{
    const std::string row = "SALES\tlocal\th\ti\r\n";
    const BadText cases[] = {
        {"empty", "", Dbn_StatusDbnStoreCorrupt, 1},
        {"another format", "# dbnames store 2\r\n# end 0\r\n", Dbn_StatusDbnStoreCorrupt, 1},
        {"three fields", Header + "SALES\tlocal\th\r\n# end 1\r\n", Dbn_StatusDbnStoreCorrupt, 2},
        {"five fields", Header + "HR\tlocal\th\ti\r\nSALES\tlocal\th\ti\tj\r\n# end 2\r\n", Dbn_StatusDbnStoreCorrupt, 3},
        {"no location", Header + "SALES\tsomewhere\th\ti\r\n# end 1\r\n", Dbn_StatusDbnStoreCorrupt, 2},
        {"bad name", Header + "SA LES\tlocal\th\ti\r\n# end 1\r\n", Dbn_StatusDbnStoreCorrupt, 2},
        {"name too long", Header + std::string(33, 'N') + "\tlocal\th\ti\r\n# end 1\r\n", Dbn_StatusDbnStoreCorrupt, 2},
        {"control in host", Header + "SALES\tlocal\th\x01\ti\r\n# end 1\r\n", Dbn_StatusDbnStoreCorrupt, 2},
        {"info too long", Header + "SALES\tlocal\th\t" + std::string(DBN_INFO_MAX + 1, 'i') + "\r\n# end 1\r\n",
         Dbn_StatusDbnStoreCorrupt, 2},
        {"wrong count", Header + row + "HR\tremote\th\t\r\n# end 1\r\n", Dbn_StatusDbnStoreCorrupt, 4},
        {"a line after the end", Header + row + "# end 1\r\nHR\tlocal\th\t\r\n", Dbn_StatusDbnStoreCorrupt, 4},
        {"cut in a line", Header + row + "HR\tloc", Dbn_StatusDbnStoreCorrupt, 3},
        {"cut before the end", Header + row, Dbn_StatusDbnStoreCorrupt, 3},
        {"a name twice", Header + row + "hr\tlocal\th\t\r\nsales\tremote\th\t\r\n# end 3\r\n", Dbn_StatusDbnStoreCorrupt,
         4},
        {"too large", Header + std::string(DBN_STORE_SIZE_MAX, '#'), Dbn_StatusDbnStoreTooLarge, 0},
        {"an event log", "2026-05-01T12:00:00.123Z DBNames information pid=7: added X\r\n", Dbn_StatusDbnStoreCorrupt, 1},
        {"a trace", "locate: rule lib:///*.dll\r\n", Dbn_StatusDbnStoreCorrupt, 1},
    };
    for (const BadText &c : cases) {
        SCOPED_TRACE(c.What);
        StoreEntries entries = {Entry("LEFT")};
        StoreFault fault;
        EXPECT_EQ(ParseStoreText(c.Text.data(), c.Text.size(), &entries, &fault), c.Status);
        EXPECT_EQ(fault.Line, c.Line) << fault.Text;
        EXPECT_FALSE(fault.Text.empty());
        EXPECT_TRUE(entries.empty());
        // What a person is shown is one line of plain text, whatever the file held.
        for (char ch : fault.Text)
            EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << fault.Text;
    }
}

TEST(StoreText, StoreEditedByHandReadsInOrderAndIsWrittenBackCanonically)
{
    // LF line ends and names out of order, as an editor may leave them.
    const std::string text = "# dbnames store 1\nsales\tremote\tdb1\tSales figures\nHR\tlocal\tlocalhost\t\n"
                             "$x.1-2_\tlocal\th\ti j\n# end 3\n";
    StoreEntries entries;
    StoreFault fault;
    ASSERT_EQ(ParseStoreText(text.data(), text.size(), &entries, &fault), 0u) << fault.Text;
    // The reader sorts; the file had sales first. The spelling of each name is kept as it was
    // typed, so sales stays in small letters.
    EXPECT_EQ(NamesOf(entries), (std::vector<std::string>{"$x.1-2_", "HR", "sales"}));
    EXPECT_EQ(entries[2].Location, DBN_REMOTE);
    EXPECT_EQ(entries[2].Info, "Sales figures");
    const std::string written = FormatStoreText(entries);
    // Canonical means CRLF line ends, sorted rows and an end line with the count. HR has no info,
    // yet its row keeps the last tab, because a row with three fields would be refused when read
    // again.
    EXPECT_EQ(written, "# dbnames store 1\r\n$x.1-2_\tlocal\th\ti j\r\nHR\tlocal\tlocalhost\t\r\n"
                       "sales\tremote\tdb1\tSales figures\r\n# end 3\r\n");
    StoreEntries again;
    ASSERT_EQ(ParseStoreText(written.data(), written.size(), &again, &fault), 0u);
    // Writing is stable: reading the canonical text and formatting it once more gives the same
    // bytes.
    EXPECT_EQ(FormatStoreText(again), written);
}

// ---- stores on disk --------------------------------------------------------------------------

class StoreLibraryTest : public testing::Test {
protected:
    void SetUp() override
    {
        const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
        Folder = Here() / "work" / (std::string("library.") + test->name());
        // Clears what an earlier failed run of the same case left behind, since TearDown keeps the
        // folder on failure.
        fs::remove_all(Folder);
        fs::create_directories(Folder);
        // Only the path is set. No file is made, so a case that wants a store on disk writes it
        // first.
        Store = Folder / "names.txt";
    }
    void TearDown() override
    {
        // Runs even when a case opened nothing, with Opened still all zeros, and comes before the
        // folder that holds the store is removed.
        CloseStore(&Opened);
        if (!HasFailure())
            fs::remove_all(Folder);
    }
    // There is one Opened for the whole case, so every call closes the store opened before it and
    // returns the same pointer. A pointer kept from an earlier call then refers to the new store.
    NameStore *Open(const fs::path &path)
    {
        CloseStore(&Opened);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ(OpenStore(path.wstring(), false, &Opened), 0u);
        return &Opened;
    }
    // The facts as the doctor shows them, one a line.
    std::string FactsOf(const fs::path &path)
    {
        NameStore *store = Open(path);
        StoreFacts facts;
        store->Kind->Facts(store, &facts);
        std::string shown;
        for (const StoreFact &fact : facts)
            shown += std::string(fact.Ok ? "[ok] " : "[no] ") + fact.Text + "\n";
        return shown;
    }
    fs::path Folder, Store;
    NameStore Opened = {};
};

TEST_F(StoreLibraryTest, FactsSayWhereTheStoreIsAndWhatIsWrongWithIt)
{
    WriteFile(Store, Header + "SALES\tlocal\th\t\r\nHR\tremote\th\t\r\n# end 2\r\n");
    // Each fact is looked for separately, so the order in which they are shown is not tested here.
    std::string facts = FactsOf(Store);
    EXPECT_NE(facts.find("[ok] store file: " + Store.string() + "\n"), std::string::npos) << facts;
    EXPECT_NE(facts.find("[ok] it holds 2 names (1 local, 1 remote)\n"), std::string::npos) << facts;
    EXPECT_NE(facts.find("[ok] it can be changed\n"), std::string::npos) << facts;
    EXPECT_EQ(facts.find("[no]"), std::string::npos) << facts;

    // A bad line: its number and what is wrong with it, control characters
    // shown, never written out.
    WriteFile(Store, Header + "SALES\tlocal\th\t\r\nHR\tsomewhere\t\x1b[0m\t\r\n# end 2\r\n");
    facts = FactsOf(Store);
    EXPECT_NE(facts.find("[no] it cannot be read: 8207 "), std::string::npos) << facts;
    EXPECT_NE(facts.find("; line 3: the location is neither local nor remote: HR\\x09somewhere\\x09\\x1B[0m\\x09\n"),
              std::string::npos)
        << facts;

    WriteFile(Store, Header + "# end 0\r\n");
    SetFileAttributesW(Store.wstring().c_str(), FILE_ATTRIBUTE_READONLY);
    facts = FactsOf(Store);
    // Put back before the checks, so the file is an ordinary one again by the time TearDown
    // removes the folder, whatever the checks find.
    SetFileAttributesW(Store.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_NE(facts.find("[no] it is read-only: 8217 "), std::string::npos) << facts;

    // A folder that is not there is named, and not made.
    fs::path missing = Folder / "gone" / "names.txt";
    facts = FactsOf(missing);
    EXPECT_NE(facts.find("[no] its folder does not exist or cannot be reached: " + (Folder / "gone").string() +
                         " (8215 "),
              std::string::npos)
        << facts;
    EXPECT_FALSE(fs::exists(Folder / "gone"));

    // A store not made yet holds no names.
    facts = FactsOf(Folder / "new.txt");
    EXPECT_NE(facts.find("[ok] it does not exist yet: it holds no names\n"), std::string::npos) << facts;
    EXPECT_FALSE(fs::exists(Folder / "new.txt"));
}

TEST_F(StoreLibraryTest, AddAllIsAllOrNoneAndListsTheConflicts)
{
    WriteFile(Store, Header + "SALES\tlocal\th\t\r\nZED\tlocal\th\t\r\n# end 2\r\n");
    const std::string before = ReadFile(Store);
    NameStore *store = Open(Store);
    // LEFT must be gone after the call: the list is replaced, not added to.
    std::vector<std::string> conflicts = {"LEFT"};
    // Two new names stand among two taken ones, so an import that added entries until the first
    // conflict would have written hr. sales and zed clash with SALES and ZED although the case
    // differs, and they are reported in the order and spelling of the import.
    StoreEntries both = {Entry("hr"), Entry("sales", DBN_REMOTE), Entry("Alpha"), Entry("zed")};
    EXPECT_EQ(store->Kind->AddAll(store, both, &conflicts), (uint32_t)Dbn_StatusDbnNameExists);
    EXPECT_EQ(conflicts, (std::vector<std::string>{"sales", "zed"}));
    EXPECT_EQ(ReadFile(Store), before) << "a refused import changed the store";

    // The same open store is used after the refusal. That hr is accepted now also shows that the
    // refused import left nothing of itself in the store.
    EXPECT_EQ(store->Kind->AddAll(store, {Entry("hr", DBN_REMOTE, "db9", "people"), Entry("Alpha")}, &conflicts), 0u);
    EXPECT_TRUE(conflicts.empty());
    StoreEntries listed;
    ASSERT_EQ(store->Kind->List(store, StoreAnyLocation, &listed), 0u);
    // Sorted without regard to case. By plain byte order hr would come last, after ZED, because
    // small letters follow capitals.
    EXPECT_EQ(NamesOf(listed), (std::vector<std::string>{"Alpha", "hr", "SALES", "ZED"}));
    EXPECT_EQ(listed[1].Host, "db9");
    EXPECT_EQ(listed[1].Info, "people");
    ASSERT_EQ(store->Kind->List(store, DBN_REMOTE, &listed), 0u);
    EXPECT_EQ(NamesOf(listed), std::vector<std::string>{"hr"});
    // Starts at a value no count can have, so a call that reports success without setting it fails
    // the check.
    int32_t count = -1;
    EXPECT_EQ(store->Kind->Count(store, StoreAnyLocation, &count), 0u);
    EXPECT_EQ(count, 4);
    // What it wrote is what the reader reads.
    std::string text = ReadFile(Store);
    StoreEntries read;
    StoreFault fault;
    ASSERT_EQ(ParseStoreText(text.data(), text.size(), &read, &fault), 0u) << fault.Text;
    // The file must already be canonical: reading it and formatting the result gives back the same
    // bytes.
    EXPECT_EQ(FormatStoreText(read), text);
}

// A store whose first line is a log's or a trace's says which of them
// made it; a first line that merely looks a little like one does not.
TEST(StoreText, AFileALogOrTheTraceMadeSaysWhichWriterMadeIt)
{
    const struct {
        std::string Text;
        const char *Said;
    } cases[] = {
        {"2026-05-01T12:00:00.123Z Locator trace pid=7: locate: rule x\r\n", "its first line is the event log's (MORVANE_LOG)"},
        {"locate: rule lib:///*.dll\r\nlocate: result \r\n", "its first line is the locator trace's (MORVANE_TRACE)"},
        {"2026-05-01 12:00 notes\r\n", "not the store's first line"},
        {"locate:rule\r\n", "not the store's first line"},
    };
    for (const auto &c : cases) {
        StoreEntries entries;
        StoreFault fault;
        EXPECT_EQ(ParseStoreText(c.Text.data(), c.Text.size(), &entries, &fault), (uint32_t)Dbn_StatusDbnStoreCorrupt);
        EXPECT_EQ(fault.Line, 1u);
        EXPECT_NE(fault.Text.find(c.Said), std::string::npos) << fault.Text;
    }
}

// Store names whose UTF-8 is longer than their UTF-16 (a Greek or a CJK
// name fits Windows' 255 units as 120 or 84 of them, but not the 255 bytes
// of a Unix file system once ".lock" or a temporary file's suffix is
// added): every change works, the lock and the temporary files stay within
// both limits, and a sibling that differs only at its end keeps a lock of
// its own.
TEST_F(StoreLibraryTest, NamesOfManyBytesKeepTheirLockAndTemporaryFilesWithinBothLimits)
{
    const std::wstring Names[] = {std::wstring(116, L'\u03a9'), std::wstring(80, L'\u540d'),
                                  std::wstring(60, L'\xd83d') /* filled in below */};
    for (std::wstring name : Names) {
        if (name[0] == L'\xd83d')
            for (size_t i = 1; i < name.size(); i += 2)
                name[i] = L'\xde00';  // 30 faces, four bytes each
        SCOPED_TRACE(fs::path(name).string());
        fs::path folder = Folder / "many-bytes";
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const wchar_t *end : {L"a.txt", L"b.txt"}) {
            NameStore *store = Open(folder / (name + end));
            EXPECT_EQ(store->Kind->Add(store, Entry("SALES")), 0u);
            EXPECT_EQ(store->Kind->Add(store, Entry("HR")), 0u);
            StoreEntry dropped;
            EXPECT_EQ(store->Kind->Drop(store, "SALES", &dropped), 0u);
            EXPECT_EQ(store->Kind->Rename(store, "HR", "PEOPLE"), 0u);
            StoreEntries listed;
            ASSERT_EQ(store->Kind->List(store, StoreAnyLocation, &listed), 0u);
            EXPECT_EQ(NamesOf(listed), std::vector<std::string>{"PEOPLE"});
        }
        std::vector<std::wstring> files;
        for (const fs::directory_entry &e : fs::directory_iterator(folder))
            files.push_back(e.path().filename().wstring());
        EXPECT_EQ(files.size(), 4u) << "two stores and a lock each, no temporary file left";
        for (const std::wstring &f : files) {
            EXPECT_LE(f.size(), 255u);
            EXPECT_LE(WideCharToMultiByte(CP_UTF8, 0, f.c_str(), (int)f.size(), nullptr, 0, nullptr, nullptr), 255)
                << fs::path(f).string();
        }
    }
}

// A fault that is not the code page's never names the code page: a store
// whose name the code page cannot write has no short form before it is
// made, which is no fault while its folder can be named.
TEST_F(StoreLibraryTest, AStoreNotMadeYetIsNotSaidToBeOutsideTheCodePage)
{
    const std::wstring name = std::wstring(116, L'\u03a9') + L".txt";
    std::string facts = FactsOf(Folder / "gone" / name);
    EXPECT_NE(facts.find("[no] its folder does not exist"), std::string::npos) << facts;
    for (const std::string &line : LinesOf(facts))
        EXPECT_TRUE(line.rfind("[no] ", 0) != 0 || line.find("code page") == std::string::npos) << line;
    facts = FactsOf(Folder / name);
    EXPECT_EQ(facts.find("[no]"), std::string::npos) << facts;
    EXPECT_NE(facts.find("[ok] its name cannot be written in the code page"), std::string::npos) << facts;
}

// The event log and the trace named by the store's path, in another
// spelling: the facts say the store is their file too, and what its first
// line shows of who made it.
TEST_F(StoreLibraryTest, ALogOrTraceThatIsTheStoreFileIsSaidToBeIt)
{
    wchar_t shortForm[MAX_PATH];
    const struct {
        const wchar_t *Variable;
        std::string Line;
        const char *Said;
    } cases[] = {
        {L"MORVANE_TRACE", "locate: rule lib:///*.dll\r\n", "[no] it is the locator trace's file too (MORVANE_TRACE names it)"},
        {L"MORVANE_LOG", "2026-05-01T12:00:00.123Z BootstrapLdr error pid=7: x\r\n",
         "[no] it is the event log's file too (MORVANE_LOG names it)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(fs::path(c.Variable).string());
        WriteFile(Store, c.Line);
        ASSERT_NE(GetShortPathNameW(Store.wstring().c_str(), shortForm, MAX_PATH), 0u);
        std::wstring spelling = shortForm;
        for (wchar_t &ch : spelling)
            ch = towupper(ch);
        SetEnvironmentVariableW(c.Variable, spelling.c_str());
        std::string facts = FactsOf(Store);
        SetEnvironmentVariableW(c.Variable, (Folder / "elsewhere.txt").wstring().c_str());
        std::string elsewhere = FactsOf(Store);
        SetEnvironmentVariableW(c.Variable, nullptr);
        EXPECT_NE(facts.find(c.Said), std::string::npos) << facts;
        EXPECT_NE(facts.find("[no] it cannot be read: 8207 "), std::string::npos) << facts;
        EXPECT_NE(facts.find("line 1: not a store: its first line is "), std::string::npos) << facts;
        EXPECT_EQ(elsewhere.find("file too"), std::string::npos) << elsewhere;
    }
}

// Two hard links to one store: a change would put a new file in one name's
// place and part the two, each then a store of its own with its own lock.
// Both are read; a change through either is refused and leaves them one
// file, and the facts say why.
TEST_F(StoreLibraryTest, AStoreWithTwoHardLinksIsReadButNeverParted)
{
    WriteFile(Store, Header + "SALES\tlocal\th\t\r\n# end 1\r\n");
    const fs::path second = Folder / "second.txt";
    ASSERT_TRUE(CreateHardLinkW(second.wstring().c_str(), Store.wstring().c_str(), nullptr)) << GetLastError();
    const std::string before = ReadFile(Store);
    for (const fs::path &name : {Store, second}) {
        SCOPED_TRACE(name.string());
        NameStore *store = Open(name);
        StoreEntries listed;
        ASSERT_EQ(store->Kind->List(store, StoreAnyLocation, &listed), 0u);
        EXPECT_EQ(NamesOf(listed), std::vector<std::string>{"SALES"});
        EXPECT_EQ(store->Kind->Add(store, Entry("HR")), (uint32_t)Dbn_StatusDbnStoreWriteFailed);
        std::string facts = FactsOf(name);
        EXPECT_NE(facts.find("[no] it has 2 hard links, which a change would part into separate stores, so it is "
                             "read but never changed: 8209 "),
                  std::string::npos)
            << facts;
        EXPECT_EQ(facts.find("[ok] it can be changed"), std::string::npos) << facts;
    }
    EXPECT_EQ(ReadFile(Store), before);
    EXPECT_EQ(ReadFile(second), before);
    HANDLE file = CreateFileW(Store.wstring().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info = {};
    EXPECT_TRUE(GetFileInformationByHandle(file, &info));
    CloseHandle(file);
    EXPECT_EQ(info.nNumberOfLinks, 2u) << "the two names were parted";
    // One name gone, the other is a store like any other again.
    fs::remove(second);
    NameStore *store = Open(Store);
    EXPECT_EQ(store->Kind->Add(store, Entry("HR")), 0u);
}

// A store named through a symbolic link that points at no file yet (made
// by the test's set-up, on the Unix side): made where the link points, as
// CreateFile through a link does, so that its writers through the link and
// through the target change one store; a second link to the same target
// meets them there too.
TEST_F(StoreLibraryTest, AStoreThroughALinkToNoFileIsMadeWhereTheLinkPoints)
{
    const fs::path links = Here() / "links";
    ASSERT_FALSE(fs::exists(links / "target.txt")) << "the set-up's links are used once";
    NameStore *store = Open(links / "dangling.txt");
    int32_t count = -1;
    EXPECT_EQ(store->Kind->Count(store, StoreAnyLocation, &count), 0u);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(fs::exists(links / "target.txt")) << "a read made the store";
    EXPECT_EQ(store->Kind->Add(store, Entry("THROUGH")), 0u);
    store = Open(links / "target.txt");
    EXPECT_EQ(store->Kind->Add(store, Entry("DIRECT")), 0u);
    store = Open(links / "dangling.txt");
    StoreEntries listed;
    ASSERT_EQ(store->Kind->List(store, StoreAnyLocation, &listed), 0u);
    EXPECT_EQ(NamesOf(listed), (std::vector<std::string>{"DIRECT", "THROUGH"}));
    // The failed change of a store not there, by a plain name, makes nothing.
    store = Open(links / "plain.txt");
    StoreEntry dropped;
    EXPECT_EQ(store->Kind->Drop(store, "NONE", &dropped), (uint32_t)Dbn_StatusDbnNotFound);
    EXPECT_FALSE(fs::exists(links / "plain.txt"));
    std::vector<std::string> files;
    for (const fs::directory_entry &e : fs::directory_iterator(links))
        files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    // (The read before the store was made locked by the link's own name.)
    EXPECT_EQ(files, (std::vector<std::string>{"dangling.txt", "dangling.txt.lock", "plain.txt.lock", "target.txt",
                                               "target.txt.lock"}));
}

TEST(StoreKinds, TheSettingChoosesTheKind)
{
    // Only a setting that begins with "odbc:", in any case, chooses ODBC, even with nothing after
    // the colon. The word without its colon, or found further inside a path, leaves the setting a
    // file name.
    const struct {
        const wchar_t *Setting;
        const StoreKind *Kind;
    } cases[] = {
        {L"odbc:DSN=names", &OdbcStoreKind},
        {L"ODBC:Driver={PostgreSQL Unicode};Server=db7", &OdbcStoreKind},
        {L"odbc:", &OdbcStoreKind},
        {L"C:\\odbc\\names.txt", &FileStoreKind},
        {L"odbc.txt", &FileStoreKind},
        {L"odbc", &FileStoreKind},
        {L"\\\\server\\odbc:share\\names.txt", &FileStoreKind},
    };
    // Kinds are compared by address, as each is a single object that the stores point to.
    for (const auto &c : cases)
        EXPECT_EQ(StoreKindOf(c.Setting), c.Kind) << fs::path(c.Setting).string();
}

}  // namespace
