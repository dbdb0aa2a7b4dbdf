// The sample component's behaviour, reached through qarnith.dll as an
// application reaches it, with the same table of calls and expected
// answers against the store file and against the database store on the
// tests' PostgreSQL and on SQLite: the fifteen functions keep their checks,
// statuses and logging whatever keeps the names.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dbnsample.h"
#include "morvane.h"
#include "odbc_support.h"
#include "qarnith.h"
#include "switched_adds.h"

namespace {

enum StoreKindUsed { FileStore, PostgresStore, SqliteStore, MariadbStore };

std::string KindName(const testing::TestParamInfo<StoreKindUsed> &info)
{
    static const char *const names[] = {"File", "PostgreSQL", "SQLite", "MariaDB"};
    return names[info.param];
}

// The minor number is read by its hexadecimal digits: 0x20 gives the text 1.20 in the version row.
// Minor + 1 is there to be refused as a mismatch.
const uint16_t Major = 1, Minor = 0x20;
const char Secret[] = "right-secret";

// A list as the component hands it out: NUL-ended names, then one NUL.
std::string Joined(const char *list, int32_t size)
{
    // The size counts two closing NULs, the last name's and the list's, so the loop stops two
    // short and bars fall only between names. For a, NUL, b, NUL, NUL the size is 5, the loop
    // takes 0 to 2, and the result is a|b; a size of 1 gives an empty text.
    std::string out;
    for (int32_t i = 0; i + 2 < size; ++i)
        out += list[i] == '\0' ? '|' : list[i];
    return out;
}

std::string Names(bool remote)
{
    char buffer[512];
    // Goes in as the room in the buffer and comes back as the bytes of the list with its closing
    // NULs, which Joined relies on. After a failure the status is returned as text instead, so the
    // row's message shows it.
    int32_t size = sizeof buffer;
    uint32_t s = QARNITH_STATUS(remote ? SQLGetRemoteDatabaseNames(buffer, &size) : SQLGetDatabaseNames(buffer, &size));
    return s != 0 ? "status " + std::to_string(s) : Joined(buffer, size);
}

std::string Info(const char *name)
{
    // Room for the longest info the table has accepted, 1023 characters and a NUL. The location
    // starts at -9, which no row expects, so one left unwritten is noticed.
    char host[300], info[1100];
    int32_t hostSize = sizeof host, infoSize = sizeof info, location = -9;
    uint32_t s = QARNITH_STATUS(SQLGetDatabaseInfo(name, host, &hostSize, info, &infoSize, &location));
    if (s != 0)
        return "status " + std::to_string(s);
    return std::string(host) + "/" + info + "/" + std::to_string(location);
}

// Gives status and number for the local names, then for the remote ones: 0:6 0:1 is two successful
// calls that found six and one. A number that was not written stays -1 and cannot pass for an
// empty store.
std::string Count()
{
    int32_t local = -1, remote = -1;
    uint32_t a = QARNITH_STATUS(SQLGetCountDatabaseNames(&local));
    uint32_t b = QARNITH_STATUS(SQLGetCountRemoteDatabaseNames(&remote));
    return std::to_string(a) + ":" + std::to_string(local) + " " + std::to_string(b) + ":" + std::to_string(remote);
}

// A length of -1 hands over the text up to its NUL, while a count takes just that many bytes:
// abcdef with 3 is stored as abc.
uint32_t Add(const char *name, const char *host = "db1", int32_t location = DBN_LOCAL, const char *info = "",
             int32_t length = -1, void *reserved = nullptr)
{
    return QARNITH_STATUS(SQLAddDatabaseName(name, host, location, info, length, reserved));
}

// A null host or info, or DBN_KEEP, leaves that part of the entry as it was. An empty host is a
// change, to localhost.
uint32_t Modify(const char *name, const char *host, int32_t location, const char *info, int32_t length = -1)
{
    return QARNITH_STATUS(SQLModifyDatabaseInfo(name, host, location, info, length, nullptr));
}

// One row: a call, the status it must answer, and what the store then
// shows through the component ("" when the call's status says it all).
struct Step {
    const char *What;
    std::function<uint32_t()> Call;
    uint32_t Status;
    // Rows that pass nullptr get an empty function; the test then skips the look and does not
    // compare Shows.
    std::function<std::string()> Look;
    std::string Shows;
};

std::string Long(char c, size_t n)
{
    return std::string(n, c);
}

// The rows run in order on one store and build on each other, so a new or moved row that changes
// the store also changes the counts and lists expected after it. The middle count of 6 local names
// is Sales, the 32 n, max, len, Caf and q; the remote one is hr.
const std::vector<Step> &Steps()
{
    // Static, so that lambdas without captures can use them after this function has returned. The
    // lengths try both sides of the limit for info, 1023 accepted and 1024 refused, and a host of
    // 256 that is refused.
    static const std::string info1023 = Long('i', 1023), info1024 = Long('i', 1024), host256 = Long('h', 256);
    static const std::vector<Step> steps = {
        {"empty store counts", [] { return 0u; }, 0, Count, "0:0 0:0"},
        {"add", [] { return Add("Sales", "db1.example", DBN_LOCAL, "Sales figures"); }, 0, [] { return Info("SALES"); },
         "db1.example/Sales figures/0"},
        {"add another spelling", [] { return Add("sales"); }, Dbn_StatusDbnNameExists, [] { return Names(false); },
         "Sales"},
        {"add a bad name", [] { return Add("bad name"); }, Dbn_StatusDbnBadName, nullptr, ""},
        {"add a name too long", [] { return Add(Long('n', 33).c_str()); }, Dbn_StatusDbnBadName, nullptr, ""},
        {"add a name of 32", [] { return Add(Long('n', 32).c_str()); }, 0, nullptr, ""},
        {"add a null name", [] { return Add(nullptr); }, Dbn_StatusDbnBadArgument, nullptr, ""},
        {"add at location 5", [] { return Add("x", "h", 5); }, Dbn_StatusDbnBadArgument, nullptr, ""},
        {"add with reserved", [] { return Add("x", "h", 0, "", -1, (void *)1); }, Dbn_StatusDbnBadArgument, nullptr,
         ""},
        {"add a host with a tab", [] { return Add("x", "a\tb"); }, Dbn_StatusDbnBadText, nullptr, ""},
        {"add a host of 256", [] { return Add("x", host256.c_str()); }, Dbn_StatusDbnBadText, nullptr, ""},
        {"add a text of 1024", [] { return Add("x", "h", 0, info1024.c_str()); }, Dbn_StatusDbnBadText, nullptr, ""},
        {"add a text of 1023", [] { return Add("max", "h", 0, info1023.c_str()); }, 0,
         [] { return std::to_string(Info("max").size()); }, std::to_string(2 + 1023 + 2)},
        {"add remote, host null", [] { return Add("hr", nullptr, DBN_REMOTE, nullptr); }, 0, [] { return Info("hr"); },
         "localhost//1"},
        {"add with a counted text", [] { return Add("len", "h", 0, "abcdef", 3); }, 0, [] { return Info("len"); },
         "h/abc/0"},
        {"add texts of the code page", [] { return Add("Caf", "h\xf4te", 0, "Caf\xe9 \x80 5"); }, 0,
         [] { return Info("caf"); }, "h\xf4te/Caf\xe9 \x80 5/0"},
        {"add texts that look like SQL", [] { return Add("q", "'; DROP TABLE dbnames_names; --", 0, "a;b' OR '1'='1"); },
         0, [] { return Info("q"); }, "'; DROP TABLE dbnames_names; --/a;b' OR '1'='1/0"},
        {"counts", [] { return 0u; }, 0, Count, "0:6 0:1"},
        {"local names in folded order", [] { return 0u; }, 0, [] { return Names(false); },
         "Caf|len|max|" + Long('n', 32) + "|q|Sales"},
        {"remote names", [] { return 0u; }, 0, [] { return Names(true); }, "hr"},
        {"a small buffer", [] {
             // A buffer too small is still told the size it needs: each local name with its NUL,
             // so Caf 4, len 4, max 4, the 32 n 33, q 2 and Sales 6, then the closing NUL, 54 in
             // all. A wrong size returns 0, which fails the row.
             char buffer[4];
             int32_t size = sizeof buffer;
             uint32_t s = QARNITH_STATUS(SQLGetDatabaseNames(buffer, &size));
             return s == Dbn_StatusDbnBufferTooSmall && size == 4 + 4 + 4 + 33 + 2 + 6 + 1 ? s : 0u;
         },
         Dbn_StatusDbnBufferTooSmall, nullptr, ""},
        {"info of a missing name", [] { return 0u; }, 0, [] { return Info("nosuch"); }, "status 8204"},
        {"host of a remote name", [] {
             // Status, host and location are folded into one number, 0 when all three are right,
             // so the row's status checks them together. The host is localhost because hr was
             // added with a null one.
             char host[64];
             int32_t size = sizeof host, location = -1;
             uint32_t s = QARNITH_STATUS(SQLGetHostbyDBName("HR", host, &size, &location));
             return s == 0 && std::string(host) == "localhost" && location == 1 ? 0u : 1u;
         },
         0, nullptr, ""},
        {"modify the text only", [] { return Modify("sales", nullptr, DBN_KEEP, "New"); }, 0,
         [] { return Info("Sales"); }, "db1.example/New/0"},
        {"modify host and location", [] { return Modify("SALES", "", DBN_REMOTE, nullptr); }, 0,
         [] { return Info("Sales"); }, "localhost/New/1"},
        {"modify a missing name", [] { return Modify("nosuch", "h", DBN_KEEP, nullptr); }, Dbn_StatusDbnNotFound,
         nullptr, ""},
        {"modify a bad text", [] { return Modify("Sales", "a\nb", DBN_KEEP, nullptr); }, Dbn_StatusDbnBadText,
         [] { return Info("Sales"); }, "localhost/New/1"},
        {"rename", [] { return QARNITH_STATUS(SQLRenameDatabase("sales", "Revenue")); }, 0,
         [] { return Names(true); }, "hr|Revenue"},
        {"rename a missing name", [] { return QARNITH_STATUS(SQLRenameDatabase("sales", "x")); },
         Dbn_StatusDbnNotFound, nullptr, ""},
        {"rename onto another", [] { return QARNITH_STATUS(SQLRenameDatabase("revenue", "HR")); },
         Dbn_StatusDbnNameExists, [] { return Names(true); }, "hr|Revenue"},
        {"rename the letter case", [] { return QARNITH_STATUS(SQLRenameDatabase("revenue", "REVENUE")); },
         0, [] { return Info("Revenue"); }, "localhost/New/1"},
        {"renamed spelling kept", [] { return 0u; }, 0, [] { return Names(true); }, "hr|REVENUE"},
        {"drop", [] { return QARNITH_STATUS(SQLDropDatabaseName("HR")); }, 0, [] { return Names(true); },
         "REVENUE"},
        {"drop again", [] { return QARNITH_STATUS(SQLDropDatabaseName("hr")); }, Dbn_StatusDbnNotFound,
         nullptr, ""},
        {"drop a bad name", [] { return QARNITH_STATUS(SQLDropDatabaseName("a b")); }, Dbn_StatusDbnBadName,
         nullptr, ""},
        {"counts at the end", [] { return 0u; }, 0, Count, "0:5 0:1"},
        {"version", [] {
             DBNamesVersion v;
             uint32_t s = DBUGetVersion(0, Major, Minor, sizeof v, &v);
             return s == 0 && std::string(v.Text) == "1.20" ? 0u : 1u;
         },
         0, nullptr, ""},
        {"a later minor", [] {
             DBNamesVersion v;
             return (uint32_t)DBUGetVersion(0, Major, Minor + 1, sizeof v, &v);
         },
         Dbn_StatusDbnVersionMismatch, nullptr, ""},
        {"an item that cannot be set", [] { return (uint32_t)DBUSetInfo(0, Major, Minor, DBN_ITEM_DESCRIPTION, nullptr); },
         Dbn_StatusDbnUnknownItem, nullptr, ""},
    };
    return steps;
}

// A file that is not there reads as an empty text, in which a search for the password finds
// nothing. The tests therefore also look for lines that must be present.
std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Component : public testing::TestWithParam<StoreKindUsed> {
protected:
    void SetUp() override
    {
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char &c : name) {
            if (c == '/')
                c = '_';
        }
        Folder = TestFolder() + "\\component." + name;
        CreateDirectoryA(Folder.c_str(), nullptr);
        Log = Folder + "\\events.log";
        DeleteFileA(Log.c_str());
        DeleteFileA((Folder + "\\names.txt").c_str());
        SetEnvironmentVariableA("LOCALAPPDATA", Folder.c_str());
        SetEnvironmentVariableA(MORVANE_LOG_VARIABLE, Log.c_str());
        if (GetParam() == FileStore) {
            Setting = Folder + "\\names.txt";
        } else if (GetParam() == PostgresStore) {
            std::string c = PgConnection("component", "keyed", "PWD=" + std::string(Secret) + ";");
            RawExec(c, "DROP TABLE dbnames_names");
            RawExec(c, "DROP TABLE dbnames_schema");
            Setting = "odbc:" + c;
        } else if (GetParam() == MariadbStore) {
            std::string c = MariaConnection();
            RawExec(c, "DROP TABLE dbnames_names");
            RawExec(c, "DROP TABLE dbnames_schema");
            Setting = "odbc:" + c;
        } else {
            Setting = "odbc:" + SqliteConnection(name + ".db");
        }
        SetEnvironmentVariableA(DBN_STORE_VARIABLE, Setting.c_str());
    }
    void TearDown() override
    {
        DBUStop(nullptr);
        SetEnvironmentVariableA(DBN_STORE_VARIABLE, nullptr);
        SetEnvironmentVariableA(MORVANE_LOG_VARIABLE, nullptr);
    }
    std::string StoreItem()
    {
        char text[2048] = {0};
        int32_t length = 0;
        EXPECT_EQ(DBUGetInfo(0, Major, Minor, DBN_ITEM_STORE_PATH, text, sizeof text, &length), 0u);
        return text;
    }

    std::string Folder, Log, Setting;
};

TEST_P(Component, EveryFunctionAnswersAsTheTableSays)
{
    for (const Step &step : Steps()) {
        SCOPED_TRACE(step.What);
        EXPECT_EQ(step.Call(), step.Status);
        if (step.Look) {
            EXPECT_EQ(step.Look(), step.Shows);
        }
    }
    // A second process's view: the names outlive this one's connection.
    DBUStop(nullptr);
    EXPECT_EQ(Count(), "0:5 0:1");
    if (GetParam() != FileStore) {
        EXPECT_EQ(RawNumber(Setting.substr(5), "SELECT COUNT(*) FROM dbnames_names"), 6) << "the names are in the table";
    }
    // Every change is logged as the file store's are; a database's lines
    // never hold the password.
    std::string log = ReadAll(Log);
    EXPECT_NE(log.find("added Sales (local, host db1.example)"), std::string::npos) << log;
    EXPECT_NE(log.find("renamed revenue to REVENUE"), std::string::npos) << log;
    EXPECT_NE(log.find("add sales failed: 8203 StatusDbnNameExists"), std::string::npos) << log;
    EXPECT_EQ(log.find(Secret), std::string::npos) << log;
    EXPECT_EQ(log.find(MariaSecret()), std::string::npos) << log;
}

TEST_P(Component, TheStoreItemShowsTheStoreWithoutItsSecret)
{
    std::string shown = StoreItem();
    if (GetParam() == FileStore) {
        EXPECT_EQ(shown, Setting);
        return;
    }
    EXPECT_EQ(shown.rfind("odbc:Driver={", 0), 0u) << shown;
    EXPECT_EQ(shown.find(Secret), std::string::npos) << shown;
    EXPECT_EQ(shown.find(MariaSecret()), std::string::npos) << shown;
    if (GetParam() == PostgresStore || GetParam() == MariadbStore) {
        EXPECT_NE(shown.find("PWD=***;"), std::string::npos) << shown;
    }
}

TEST_P(Component, DBUSetInfoChoosesTheStoreAsTheVariableDoes)
{
    ASSERT_EQ(Add("viaVariable"), 0u);
    // Another store, chosen for this process only, then back.
    std::string other = GetParam() == FileStore ? "odbc:" + SqliteConnection("other-store.db")
                                                : Folder + "\\other-names.txt";
    DeleteFileA((Folder + "\\other-names.txt").c_str());
    ASSERT_EQ(DBUSetInfo(0, Major, Minor, DBN_ITEM_STORE_PATH, other.c_str()), 0u);
    // An empty list shows that the new setting took effect at once and that the first name went to
    // the variable's store.
    EXPECT_EQ(Names(false), "");
    ASSERT_EQ(Add("viaSetInfo"), 0u);
    EXPECT_EQ(Names(false), "viaSetInfo");
    // Null gives up the choice made by DBUSetInfo, and the variable, unchanged since SetUp, counts
    // again. viaSetInfo must not show up, as it belongs to the other store.
    ASSERT_EQ(DBUSetInfo(0, Major, Minor, DBN_ITEM_STORE_PATH, nullptr), 0u);
    EXPECT_EQ(Names(false), "viaVariable");
}

// Threads adding while another switches the process between this kind's
// store and another's (the database stores to SQLite, which moves the one
// connection between servers; the file store and SQLite to each other,
// which closes and opens the database store): every add acknowledged is in
// the store that was set when it began.
TEST_P(Component, ThreadsKeepEveryAddWhileTheStoreIsSwitched)
{
    std::string other = GetParam() == SqliteStore ? Folder + "\\other-names.txt"
                                                  : "odbc:" + SqliteConnection("other-store.db");
    DeleteFileA((Folder + "\\other-names.txt").c_str());
    // The process's own store, which no add is given.
    DeleteFileA((Folder + "\\process-names.txt").c_str());
    SetEnvironmentVariableA(DBN_STORE_VARIABLE, (Folder + "\\process-names.txt").c_str());
    // The result is a list of texts, empty when nothing went wrong. Comparing it with an empty
    // vector makes GoogleTest print the texts on a failure.
    EXPECT_EQ(SwitchedAddFaults({Setting, other}, 4, 25), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Stores, Component, testing::Values(FileStore, PostgresStore, SqliteStore, MariadbStore),
                         KindName);

// A database that cannot be reached: the component's own line and the
// store's line with the SQLSTATE, naming server and user, not the password.
TEST(ComponentFaults, AServerNotThereIsLoggedWithoutThePassword)
{
    std::string folder = TestFolder() + "\\component.faults";
    CreateDirectoryA(folder.c_str(), nullptr);
    std::string log = folder + "\\events.log";
    DeleteFileA(log.c_str());
    SetEnvironmentVariableA(MORVANE_LOG_VARIABLE, log.c_str());
    // The braces make the semicolon part of the password, so the masking has to follow the quoting
    // to find where the value ends.
    SetEnvironmentVariableA(DBN_STORE_VARIABLE,
                            "odbc:Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=1;Database=names;UID=app;"
                            "Password={pa;ss}");
    EXPECT_EQ(Add("x"), (uint32_t)Dbn_StatusDbnStoreUnreachable);
    DBUStop(nullptr);
    SetEnvironmentVariableA(DBN_STORE_VARIABLE, nullptr);
    SetEnvironmentVariableA(MORVANE_LOG_VARIABLE, nullptr);
    std::string text = ReadAll(log);
    // The attribute keeps the caller's spelling, Password, and the driver's braces stay; only the
    // secret value is replaced.
    EXPECT_NE(text.find("add x failed: 8215 StatusDbnStoreUnreachable; store odbc:Driver={PostgreSQL Unicode};"
                        "Server=127.0.0.1;Port=1;Database=names;UID=app;Password=***"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("database store (driver PostgreSQL Unicode, server 127.0.0.1, port 1, database names, "
                        "user app): add a name: SQLSTATE 08001"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("pa;ss"), std::string::npos) << text;
}

}  // namespace
