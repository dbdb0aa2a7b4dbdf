// The store library as dbnames.exe uses it, beside the fifteen functions:
// the store file's reader on bytes, the facts the doctor shows, the import
// of many names at once, and the kind a setting chooses, on real files in
// a folder of each case's own.
#include <windows.h>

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
    };
    for (const BadText &c : cases) {
        SCOPED_TRACE(c.What);
        // Filled beforehand, so the check for an empty list below proves that a failed parse
        // clears what the caller passed in. A reader that merely added nothing would leave LEFT
        // behind.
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
