// The database store against the tests' own PostgreSQL 15 and the SQLite
// driver, through Wine's odbc32.dll and the host's unixODBC: what each
// operation answers, what reaches the table, texts outside ASCII, values
// that look like SQL, the tables made when missing, and the faults of a
// server that is stopped, restarted or refuses the login.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dbnsample.h"
#include "name_store.h"
#include "odbc_conn_parse.h"
#include "odbc_names.h"
#include "odbc_support.h"

namespace {

enum Driver { Postgres, Sqlite };

std::string DriverName(const testing::TestParamInfo<Driver> &info)
{
    return info.param == Postgres ? "PostgreSQL" : "SQLite";
}

StoreEntry Entry(const std::string &name, int32_t location = DBN_LOCAL, const std::string &host = "localhost",
                 const std::string &info = "")
{
    return StoreEntry{name, location, host, info};
}

// The database store as the component and dbnames reach it: opened from
// its setting through the store interface.
class Store {
public:
    explicit Store(const std::string &connection)
    {
        OdbcNamesLogTo(CaptureLog);
        std::wstring setting = L"odbc:" + std::wstring(connection.begin(), connection.end());
        EXPECT_EQ(OpenStore(setting, false, &Open), 0u);
        EXPECT_STREQ(Open.Kind->Name, "odbc");
    }
    ~Store() { CloseStore(&Open); }
    uint32_t Add(const StoreEntry &e) { return Open.Kind->Add(&Open, e); }
    uint32_t Drop(const char *name)
    {
        StoreEntry dropped;
        return Open.Kind->Drop(&Open, name, &dropped);
    }
    uint32_t Rename(const char *from, const char *to) { return Open.Kind->Rename(&Open, from, to); }
    uint32_t Look(const char *name, StoreEntry *e) { return Open.Kind->Lookup(&Open, name, e); }
    uint32_t Modify(const char *name, const std::string *host, int32_t location, const std::string *info,
                    StoreEntry *changed)
    {
        StoreChange change{host != nullptr, host != nullptr ? *host : "", info != nullptr,
                           info != nullptr ? *info : "", location};
        return Open.Kind->Modify(&Open, name, change, changed);
    }
    uint32_t Count(int32_t location, int32_t *n) { return Open.Kind->Count(&Open, location, n); }
    uint32_t List(int32_t location, StoreEntries *entries) { return Open.Kind->List(&Open, location, entries); }
    uint32_t Names(int32_t location, std::vector<std::string> *names)
    {
        StoreEntries entries;
        uint32_t s = List(location, &entries);
        names->clear();
        for (const StoreEntry &e : entries)
            names->push_back(e.Name);
        return s;
    }
    uint32_t AddAll(const StoreEntries &entries, std::vector<std::string> *conflicts)
    {
        return Open.Kind->AddAll(&Open, entries, conflicts);
    }
    StoreFacts Facts()
    {
        StoreFacts facts;
        Open.Kind->Facts(&Open, &facts);
        return facts;
    }
    std::string Where()
    {
        std::string text;
        EXPECT_EQ(Open.Kind->Where(&Open, &text), 0u);
        return text;
    }
    NameStore Open;
};

bool LogHas(const std::string &part)
{
    for (const std::string &line : LogLines()) {
        if (line.find(part) != std::string::npos)
            return true;
    }
    return false;
}

std::string LogText()
{
    std::string all;
    for (const std::string &line : LogLines())
        all += line + "\n";
    return all;
}

// Each test on an empty database: PostgreSQL's tables dropped, a new
// SQLite file. The process's connection is closed before and after.
class StoreOnDriver : public testing::TestWithParam<Driver> {
protected:
    void SetUp() override
    {
        OdbcNamesClose();
        ClearLog();
        if (GetParam() == Postgres) {
            Connection = PgConnection();
            RawExec(Connection, "DROP TABLE dbnames_names");
            RawExec(Connection, "DROP TABLE dbnames_schema");
        } else {
            std::string file = testing::UnitTest::GetInstance()->current_test_info()->name();
            for (char &c : file) {
                if (c == '/')
                    c = '_';
            }
            Connection = SqliteConnection(file + ".db");
        }
        S.reset(new Store(Connection));
    }
    void TearDown() override
    {
        S.reset();
        OdbcNamesClose();
    }

    uint32_t Add(const StoreEntry &e) { return S->Add(e); }
    uint32_t Drop(const char *name) { return S->Drop(name); }
    uint32_t Rename(const char *from, const char *to) { return S->Rename(from, to); }
    uint32_t Look(const char *name, StoreEntry *e) { return S->Look(name, e); }
    int32_t Count(int32_t location)
    {
        int32_t n = -1;
        EXPECT_EQ(S->Count(location, &n), 0u) << LogText();
        return n;
    }
    std::vector<std::string> Names(int32_t location)
    {
        std::vector<std::string> names;
        EXPECT_EQ(S->Names(location, &names), 0u) << LogText();
        return names;
    }

    std::string Connection;
    std::unique_ptr<Store> S;
};

TEST_P(StoreOnDriver, EachOperationAnswersAsTheFileStoreDoes)
{
    EXPECT_EQ(Count(DBN_LOCAL), 0);
    EXPECT_EQ(Add(Entry("Sales", DBN_LOCAL, "db1.example", "Sales figures")), 0u) << LogText();
    EXPECT_EQ(Add(Entry("hr", DBN_REMOTE, "db2.example")), 0u);
    EXPECT_EQ(Add(Entry("_b-1.$")), 0u);
    EXPECT_EQ(Add(Entry("SALES")), (uint32_t)Dbn_StatusDbnNameExists) << "names are unique without regard to case";
    EXPECT_EQ(Add(Entry("a")), 0u);

    // In order of the folded spelling, byte by byte, whatever the
    // database's collation says.
    EXPECT_EQ(Names(DBN_LOCAL), (std::vector<std::string>{"_b-1.$", "a", "Sales"}));
    EXPECT_EQ(Names(DBN_REMOTE), (std::vector<std::string>{"hr"}));
    EXPECT_EQ(Count(DBN_LOCAL), 3);
    EXPECT_EQ(Count(DBN_REMOTE), 1);

    StoreEntry e;
    ASSERT_EQ(Look("sALES", &e), 0u);
    EXPECT_EQ(e.Name, "Sales");
    EXPECT_EQ(e.Host, "db1.example");
    EXPECT_EQ(e.Info, "Sales figures");
    EXPECT_EQ(e.Location, DBN_LOCAL);
    EXPECT_EQ(Look("nosuch", &e), (uint32_t)Dbn_StatusDbnNotFound);

    EXPECT_EQ(Rename("sales", "Revenue"), 0u);
    EXPECT_EQ(Rename("sales", "Other"), (uint32_t)Dbn_StatusDbnNotFound);
    EXPECT_EQ(Rename("revenue", "HR"), (uint32_t)Dbn_StatusDbnNameExists);
    EXPECT_EQ(Rename("revenue", "REVENUE"), 0u) << "a change of letter case alone is a rename";
    ASSERT_EQ(Look("Revenue", &e), 0u);
    EXPECT_EQ(e.Name, "REVENUE");
    EXPECT_EQ(e.Info, "Sales figures") << "a rename keeps the rest";

    std::string host = "db9.example";
    StoreEntry changed;
    EXPECT_EQ(S->Modify("revenue", &host, DBN_KEEP, nullptr, &changed), 0u);
    EXPECT_EQ(changed.Host, "db9.example");
    EXPECT_EQ(changed.Info, "Sales figures");
    EXPECT_EQ(changed.Location, DBN_LOCAL);
    std::string info = "";
    EXPECT_EQ(S->Modify("REVENUE", nullptr, DBN_REMOTE, &info, &changed), 0u);
    EXPECT_EQ(changed.Host, "db9.example");
    EXPECT_EQ(changed.Info, "");
    EXPECT_EQ(changed.Location, DBN_REMOTE);
    EXPECT_EQ(S->Modify("gone", &host, DBN_KEEP, nullptr, &changed),
              (uint32_t)Dbn_StatusDbnNotFound);
    EXPECT_EQ(Count(DBN_REMOTE), 2);

    EXPECT_EQ(Drop("hr"), 0u);
    EXPECT_EQ(Drop("hr"), (uint32_t)Dbn_StatusDbnNotFound);
    std::vector<StoreEntry> all;
    ASSERT_EQ(S->List(StoreAnyLocation, &all), 0u);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].Name, "_b-1.$");
    EXPECT_EQ(all[1].Name, "a");
    EXPECT_EQ(all[2].Name, "REVENUE");
    EXPECT_EQ(RawNumber(Connection, "SELECT COUNT(*) FROM dbnames_names"), 3);
    // The refusals of the input are no faults of the database: nothing logged.
    EXPECT_TRUE(LogLines().empty()) << LogText();
}

// Texts of the ANSI code page (1252 here) reach the database as the same
// characters and come back as the same bytes: é is U+00E9, € U+20AC.
TEST_P(StoreOnDriver, TextsOfTheCodePageArriveAsTheSameCharacters)
{
    ASSERT_EQ(GetACP(), 1252u) << "the test's texts are of code page 1252";
    const std::string info = "Caf\xe9 \x80 5";
    const std::string host = "h\xf4te.example";
    ASSERT_EQ(Add(Entry("cafe", DBN_LOCAL, host, info)), 0u) << LogText();
    OdbcNamesClose();  // read back on a new connection
    StoreEntry e;
    ASSERT_EQ(Look("cafe", &e), 0u);
    EXPECT_EQ(e.Info, info);
    EXPECT_EQ(e.Host, host);
    // Stored as UTF-8 "Caf\u00e9 \u20ac 5": 43 61 66 C3A9 20 E282AC 20 35.
    const char *query = GetParam() == Postgres
                            ? "SELECT COUNT(*) FROM dbnames_names WHERE encode(convert_to(info, 'UTF8'), 'hex') = "
                              "'436166c3a920e282ac2035'"
                            : "SELECT COUNT(*) FROM dbnames_names WHERE hex(info) = '436166C3A920E282AC2035'";
    EXPECT_EQ(RawNumber(Connection, query), 1) << "the database holds other characters than were sent";
}

// Every value is a bound parameter: texts that look like SQL are data.
TEST_P(StoreOnDriver, ValuesThatLookLikeSqlAreStoredVerbatim)
{
    const std::vector<std::string> texts = {
        "'); DROP TABLE dbnames_names; --",
        "x' OR '1'='1",
        "a;b;c; SELECT * FROM dbnames_schema;",
        "\"quoted\" `back` [brackets] {braces}}",
        "back\\slash \\' %_ * ?",
        "'",
        "",
        "DELETE FROM dbnames_names WHERE 1=1",
    };
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string name = "n" + std::to_string(i);
        ASSERT_EQ(Add(Entry(name, DBN_LOCAL, texts[i].empty() ? "h" : texts[i], texts[i])), 0u)
            << texts[i] << "\n" << LogText();
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        StoreEntry e;
        std::string name = "n" + std::to_string(i);
        ASSERT_EQ(Look(name.c_str(), &e), 0u) << texts[i];
        EXPECT_EQ(e.Info, texts[i]);
        EXPECT_EQ(e.Host, texts[i].empty() ? "h" : texts[i]);
    }
    EXPECT_EQ(RawNumber(Connection, "SELECT COUNT(*) FROM dbnames_names"), (long)texts.size());
    EXPECT_EQ(RawNumber(Connection, "SELECT version FROM dbnames_schema"), 1);
}

TEST_P(StoreOnDriver, TablesAreMadeWhenMissingAndRecordTheSchemaVersion)
{
    EXPECT_EQ(RawNumber(Connection, "SELECT COUNT(*) FROM dbnames_names"), -1) << "the test starts without tables";
    EXPECT_EQ(Count(DBN_LOCAL), 0);
    EXPECT_EQ(RawNumber(Connection, "SELECT COUNT(*) FROM dbnames_names"), 0);
    EXPECT_EQ(RawNumber(Connection, "SELECT version FROM dbnames_schema WHERE id = 1"), 1);
    EXPECT_EQ(RawNumber(Connection, "SELECT COUNT(*) FROM dbnames_schema"), 1);
    // The folded spelling is the key: a row of another spelling of a
    // present name is refused by the table itself.
    ASSERT_EQ(Add(Entry("Alpha")), 0u);
    EXPECT_FALSE(RawExec(Connection, "INSERT INTO dbnames_names (folded, name, location, host, info) "
                                     "VALUES ('alpha', 'ALPHA', 0, 'h', '')"));
    EXPECT_FALSE(RawExec(Connection, "INSERT INTO dbnames_names (folded, name, location, host, info) "
                                     "VALUES ('beta', 'beta', 2, 'h', '')"))
        << "location is 0 or 1";
    // Tables dropped between calls are made again on the next.
    OdbcNamesClose();
    RawExec(Connection, "DROP TABLE dbnames_names");
    EXPECT_EQ(Add(Entry("Gamma")), 0u) << LogText();
    EXPECT_EQ(Names(DBN_LOCAL), (std::vector<std::string>{"Gamma"}));
}

TEST_P(StoreOnDriver, ASchemaOfAnotherVersionIsRefusedAndSaidSo)
{
    EXPECT_EQ(Count(DBN_LOCAL), 0);
    OdbcNamesClose();
    ASSERT_TRUE(RawExec(Connection, "UPDATE dbnames_schema SET version = 7"));
    int32_t n;
    EXPECT_EQ(S->Count(DBN_LOCAL, &n), (uint32_t)Dbn_StatusDbnDatabaseRefused);
    EXPECT_TRUE(LogHas("schema version 7; this component knows version 1")) << LogText();
}

TEST_P(StoreOnDriver, RowsPutThereByHandThatBreakTheRulesAreNotNames)
{
    EXPECT_EQ(Add(Entry("good")), 0u);
    ASSERT_TRUE(RawExec(Connection, "INSERT INTO dbnames_names (folded, name, location, host, info) "
                                    "VALUES ('bad name', 'bad name', 0, 'h', '')"));
    std::vector<std::string> names;
    EXPECT_EQ(S->Names(DBN_LOCAL, &names), (uint32_t)Dbn_StatusDbnStoreCorrupt);
    StoreEntry e;
    EXPECT_EQ(Look("good", &e), 0u) << "a valid row still reads";
    EXPECT_TRUE(LogHas("is not a valid entry")) << LogText();
}

TEST_P(StoreOnDriver, AddAllIsAllOrNoneAndListsTheConflicts)
{
    ASSERT_EQ(Add(Entry("Two")), 0u);
    std::vector<StoreEntry> batch = {Entry("one"), Entry("TWO"), Entry("three"), Entry("Four"), Entry("four")};
    std::vector<std::string> conflicts;
    EXPECT_EQ(S->AddAll(batch, &conflicts), (uint32_t)Dbn_StatusDbnNameExists);
    EXPECT_EQ(conflicts, (std::vector<std::string>{"TWO", "Four", "four"}));
    EXPECT_EQ(Count(DBN_LOCAL), 1) << "a refused batch adds nothing";

    std::vector<StoreEntry> good;
    for (int i = 0; i < 500; ++i)
        good.push_back(Entry("name" + std::to_string(i), i % 2, "host" + std::to_string(i), "text \x80 " +
                                                                                               std::to_string(i)));
    EXPECT_EQ(S->AddAll(good, &conflicts), 0u) << LogText();
    EXPECT_TRUE(conflicts.empty());
    std::vector<StoreEntry> all;
    ASSERT_EQ(S->List(StoreAnyLocation, &all), 0u);
    ASSERT_EQ(all.size(), 501u);
    StoreEntry e;
    ASSERT_EQ(Look("name321", &e), 0u);
    EXPECT_EQ(e.Location, 1);
    EXPECT_EQ(e.Host, "host321");
    EXPECT_EQ(e.Info, "text \x80 321");
}

INSTANTIATE_TEST_SUITE_P(Drivers, StoreOnDriver, testing::Values(Postgres, Sqlite), DriverName);

// The line a fault leaves names where the store is and who logged in,
// never the secret.
void ExpectLoggedWithoutSecret(const char *secret)
{
    ASSERT_FALSE(LogLines().empty());
    for (const std::string &line : LogLines())
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

struct ConnectCase {
    const char *Name;
    std::string Connection;
    std::vector<std::string> Logged;  // parts of the log line
};

TEST(StoreConnectFaults, EachIsUnreachableWithinTheBoundAndSaysWhereAndWho)
{
    PgServer s = TestServer();
    const std::string secret = "Sec;ret}}pw";
    const std::vector<ConnectCase> cases = {
        {"wrong password",
         PgConnection("", "keyed", "PWD={" + secret + "};"),
         {"server 127.0.0.1", "user keyed", "SQLSTATE 08001", "password authentication failed"}},
        {"unknown database",
         PgConnection("nosuchdb", "", "Password=" + std::string("plain-secret") + ";"),
         {"database nosuchdb", "user " + s.User, "SQLSTATE 08001", "nosuchdb"}},
        {"unknown driver",
         "Driver={No Such Driver};Server=db7;UID=app;pwd=plain-secret;",
         {"driver No Such Driver", "server db7", "user app"}},
        {"nothing listening",
         "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=1;Database=names;UID=app;PWD=plain-secret;",
         {"server 127.0.0.1", "port 1", "user app", "SQLSTATE 08001"}},
    };
    for (const ConnectCase &c : cases) {
        SCOPED_TRACE(c.Name);
        ClearLog();
        OdbcNamesClose();
        DWORD start = GetTickCount();
        int32_t n;
        EXPECT_EQ(Store(c.Connection).Count(DBN_LOCAL, &n), (uint32_t)Dbn_StatusDbnStoreUnreachable);
        EXPECT_LT(GetTickCount() - start, 12000u);
        for (const std::string &part : c.Logged)
            EXPECT_TRUE(LogHas(part)) << part << " in\n" << LogText();
        ExpectLoggedWithoutSecret("plain-secret");
        ExpectLoggedWithoutSecret("Sec;ret");
        ExpectLoggedWithoutSecret("ret}}pw");
    }
    OdbcNamesClose();
}

TEST(StoreConnectFaults, ALoginThatMayNotCreateTheTablesIsToldTheStatement)
{
    OdbcNamesClose();
    ClearLog();
    std::string other = PgConnection("other", "reader");
    int32_t n;
    EXPECT_EQ(Store(other).Count(DBN_LOCAL, &n), (uint32_t)Dbn_StatusDbnDatabaseRefused);
    EXPECT_TRUE(LogHas("table dbnames_names is missing and could not be created")) << LogText();
    EXPECT_TRUE(LogHas("creates it with: CREATE TABLE dbnames_names (folded VARCHAR(32) NOT NULL PRIMARY KEY"))
        << LogText();
    EXPECT_TRUE(LogHas("SQLSTATE 42501")) << LogText();
    EXPECT_TRUE(LogHas("user reader")) << LogText();
    OdbcNamesClose();
}

// The server stopped in immediate mode (a crash, as far as its clients
// see) between calls and started again, with the process running on.
class StoreServerFaults : public testing::Test {
protected:
    void SetUp() override
    {
        OdbcNamesClose();
        ClearLog();
        Connection = PgConnection();
        RawExec(Connection, "DROP TABLE dbnames_names");
        RawExec(Connection, "DROP TABLE dbnames_schema");
        S.reset(new Store(Connection));
    }
    void TearDown() override
    {
        S.reset();
        if (Halted)
            ServerControl("resume");
    }
    void Halt()
    {
        ServerControl("halt");
        Halted = true;
    }
    void Resume()
    {
        ServerControl("resume");
        Halted = false;
    }
    uint32_t Add(const char *name) { return S->Add(Entry(name)); }
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        EXPECT_EQ(S->Names(DBN_LOCAL, &names), 0u) << LogText();
        return names;
    }
    std::string Connection;
    std::unique_ptr<Store> S;  // open for the whole test, as in a program
    bool Halted = false;
};

TEST_F(StoreServerFaults, ARestartBetweenCallsIsReopenedWithoutTheCallerSeeingIt)
{
    ASSERT_EQ(Add("before"), 0u) << LogText();
    Halt();
    Resume();
    EXPECT_EQ(Add("after"), 0u) << LogText();
    EXPECT_EQ(Names(), (std::vector<std::string>{"after", "before"}));
}

TEST_F(StoreServerFaults, AStoppedServerIsUnreachableWithinTheBoundAndLosesNothing)
{
    ASSERT_EQ(Add("kept"), 0u) << LogText();
    Halt();
    for (const char *name : {"lost1", "lost2"}) {
        DWORD start = GetTickCount();
        EXPECT_EQ(Add(name), (uint32_t)Dbn_StatusDbnStoreUnreachable);
        EXPECT_LT(GetTickCount() - start, 12000u);
    }
    int32_t n = -1;
    EXPECT_EQ(S->Count(DBN_LOCAL, &n), (uint32_t)Dbn_StatusDbnStoreUnreachable);
    EXPECT_TRUE(LogHas("server 127.0.0.1")) << LogText();
    Resume();
    // The next call works without the program starting again.
    EXPECT_EQ(Names(), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(Add("lost1"), 0u) << "a refused add left nothing behind";
}

// A link lost at the commit: whether the change was made is unknown, so it
// is looked up after the reopen. Cut while its commit waits, the add was
// not made; meanwhile another connection made nothing, the same entry, or
// another entry of that name. The caller sees a success when the store is
// as asked, never a false 8203, and a true 8203 when it is not.
TEST_F(StoreServerFaults, ALinkLostAtTheCommitIsLookedUpAfterTheReopen)
{
    ASSERT_EQ(Add("before"), 0u) << LogText();
    // A commit that takes a while: a deferred trigger sleeps in it.
    RawExec(Connection, "DROP FUNCTION IF EXISTS slow_commit() CASCADE");
    ASSERT_TRUE(RawExec(Connection, "CREATE FUNCTION slow_commit() RETURNS trigger LANGUAGE plpgsql AS "
                                    "$$ BEGIN PERFORM pg_sleep(1); RETURN NULL; END $$"));
    ASSERT_TRUE(RawExec(Connection, "CREATE CONSTRAINT TRIGGER slow AFTER INSERT ON dbnames_names DEFERRABLE "
                                    "INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION slow_commit()"));
    const struct {
        const char *Name;
        const char *Meanwhile;  // what the other connection adds after the cut
        uint32_t Status;
        const char *Host;       // the entry's host afterwards
    } cases[] = {
        {"nobody", nullptr, 0, "localhost"},
        {"same", "'localhost'", 0, "localhost"},
        {"other", "'elsewhere'", Dbn_StatusDbnNameExists, "elsewhere"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        long cut = -1;
        std::thread cutter([&] {
            Sleep(500);
            // The reopened connection reads the schema table before it
            // looks: locked until the other change is in, so it sees it.
            RawHold other(Connection);
            other.Exec("LOCK TABLE dbnames_schema IN ACCESS EXCLUSIVE MODE");
            cut = other.Number("SELECT COUNT(pg_terminate_backend(pid)) FROM (SELECT pid FROM pg_stat_activity "
                               "WHERE query = 'COMMIT' AND state = 'active' AND pid <> pg_backend_pid() OFFSET 0) "
                               "AS s");
            if (c.Meanwhile != nullptr)
                other.Exec(std::string("INSERT INTO dbnames_names (folded, name, location, host, info) VALUES ('") +
                           c.Name + "', '" + c.Name + "', 0, " + c.Meanwhile + ", '')");
            other.Commit();
        });
        EXPECT_EQ(Add(c.Name), c.Status) << LogText();
        cutter.join();
        EXPECT_EQ(cut, 1) << "the commit was not cut";
        StoreEntry e;
        ASSERT_EQ(S->Look(c.Name, &e), 0u);
        EXPECT_EQ(e.Host, c.Host);
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"before", "nobody", "other", "same"}));
    RawExec(Connection, "DROP FUNCTION IF EXISTS slow_commit() CASCADE");
}

// A server that stops in the middle of a long change: the change is all
// or nothing, the call answers within the bound, and once the server is
// back the same change succeeds whole.
TEST_F(StoreServerFaults, AServerStoppedInTheMiddleOfAChangeLeavesNoneOfIt)
{
    StoreEntries many;
    for (int i = 0; i < 10000; ++i)
        many.push_back(Entry("bulk" + std::to_string(i), i % 2, "host" + std::to_string(i % 97), "text " +
                                                                                                 std::to_string(i)));
    ASSERT_EQ(Add("kept"), 0u);
    // Each row takes a millisecond: the change lasts past the halt.
    RawExec(Connection, "DROP FUNCTION IF EXISTS slow_row() CASCADE");
    ASSERT_TRUE(RawExec(Connection, "CREATE FUNCTION slow_row() RETURNS trigger LANGUAGE plpgsql AS "
                                    "$$ BEGIN PERFORM pg_sleep(0.001); RETURN NEW; END $$"));
    ASSERT_TRUE(RawExec(Connection, "CREATE TRIGGER slow BEFORE INSERT ON dbnames_names FOR EACH ROW "
                                    "EXECUTE FUNCTION slow_row()"));
    std::thread halter([] {
        Sleep(400);
        ServerControl("halt");
    });
    Halted = true;
    std::vector<std::string> conflicts;
    DWORD start = GetTickCount();
    uint32_t status = S->AddAll(many, &conflicts);
    DWORD took = GetTickCount() - start;
    halter.join();
    ASSERT_EQ(status, (uint32_t)Dbn_StatusDbnStoreUnreachable) << "the change ended before the server stopped";
    EXPECT_LT(took, 12000u);
    Resume();
    EXPECT_EQ(Names(), (std::vector<std::string>{"kept"}));
    RawExec(Connection, "DROP FUNCTION IF EXISTS slow_row() CASCADE");
    ASSERT_EQ(S->AddAll(many, &conflicts), 0u) << LogText();
    StoreEntries all;
    ASSERT_EQ(S->List(StoreAnyLocation, &all), 0u);
    ASSERT_EQ(all.size(), many.size() + 1);
    StoreEntry e;
    ASSERT_EQ(S->Look("BULK9999", &e), 0u);
    EXPECT_EQ(e.Host, "host" + std::to_string(9999 % 97));
    EXPECT_EQ(e.Info, "text 9999");
}

// The bounds: a server that takes the connection and never answers, and
// a table another connection keeps locked.
TEST(StoreBounds, ALoginThatHangsEndsWithinTheLoginTimeOut)
{
    OdbcNamesClose();
    ClearLog();
    SilentPort silent;
    std::string c = "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(silent.Port()) +
                    ";Database=names;UID=app;";
    DWORD start = GetTickCount();
    int32_t n;
    EXPECT_EQ(Store(c).Count(DBN_LOCAL, &n), (uint32_t)Dbn_StatusDbnStoreUnreachable);
    DWORD took = GetTickCount() - start;
    EXPECT_GE(took, 5000u) << "the time-out is about 10 seconds";
    EXPECT_LT(took, 15000u);
}

TEST(StoreBounds, AStatementThatWaitsForALockEndsWithinTheQueryTimeOut)
{
    OdbcNamesClose();
    ClearLog();
    std::string c = PgConnection();
    RawExec(c, "DROP TABLE dbnames_names");
    RawExec(c, "DROP TABLE dbnames_schema");
    Store store(c);
    ASSERT_EQ(store.Add(Entry("first")), 0u) << LogText();
    RawHold hold(c);
    ASSERT_TRUE(hold.Exec("LOCK TABLE dbnames_names IN ACCESS EXCLUSIVE MODE"));
    DWORD start = GetTickCount();
    EXPECT_EQ(store.Add(Entry("second")), (uint32_t)Dbn_StatusDbnStoreBusy) << LogText();
    DWORD took = GetTickCount() - start;
    EXPECT_GE(took, 5000u);
    EXPECT_LT(took, 15000u);
    EXPECT_TRUE(LogHas("add a name: SQLSTATE")) << LogText();
}

TEST(StoreBounds, ASqliteFileAnotherConnectionWritesEndsWithinTheBound)
{
    OdbcNamesClose();
    ClearLog();
    std::string c = SqliteConnection("locked.db");
    Store store(c);
    ASSERT_EQ(store.Add(Entry("first")), 0u) << LogText();
    RawHold hold(c);
    ASSERT_TRUE(hold.Exec("INSERT INTO dbnames_names (folded, name, location, host, info) VALUES ('held', 'held', 0, "
                          "'h', '')"));
    DWORD start = GetTickCount();
    EXPECT_EQ(store.Add(Entry("second")), (uint32_t)Dbn_StatusDbnStoreBusy) << LogText();
    DWORD took = GetTickCount() - start;
    EXPECT_LT(took, 15000u);
    EXPECT_TRUE(LogHas("add a name: SQLSTATE")) << LogText();
}

// What the doctor shows: each fact of a working store, and the ones that
// fail for a login without rights or a server not there.
TEST(StoreFacts, AWorkingStoreAndAFailingOneSayWhatHolds)
{
    OdbcNamesClose();
    std::string c = PgConnection("", "", "PWD=never-shown;");
    RawExec(c, "DROP TABLE dbnames_names");
    RawExec(c, "DROP TABLE dbnames_schema");
    ASSERT_EQ(Store(c).Add(Entry("one", DBN_REMOTE)), 0u) << LogText();
    OdbcNamesClose();
    StoreFacts facts = Store(c).Facts();
    std::string all;
    for (const StoreFact &f : facts)
        all += std::string(f.Ok ? "[ok] " : "[no] ") + f.Text + "\n";
    EXPECT_EQ(all.find("never-shown"), std::string::npos) << all;
    for (const char *expected :
         {"[ok] store: database, odbc:Driver={PostgreSQL Unicode};", "PWD=***;", "[ok] driver manager and driver: load",
          "[ok] connects: PostgreSQL 15", "[ok] table dbnames_names: there, with the expected columns",
          "[ok] table dbnames_schema: there", "[ok] schema version: 1", "[ok] may read and change the names",
          "[ok] names: 1 (0 local, 1 remote)"})
        EXPECT_NE(all.find(expected), std::string::npos) << expected << " in\n" << all;
    EXPECT_EQ(RawNumber(c, "SELECT COUNT(*) FROM dbnames_names"), 1) << "the rights' try was rolled back";
    // The server's version as its makers number it (15.20), not as the driver rewrites it (15.0.20).
    long number = RawNumber(c, "SELECT current_setting('server_version_num')::integer");
    std::string version = "[ok] connects: PostgreSQL " + std::to_string(number / 10000) + "." +
                          std::to_string(number % 10000) + "\n";
    EXPECT_NE(all.find(version), std::string::npos) << version << " in\n" << all;

    facts = Store(PgConnection("other", "reader")).Facts();
    all.clear();
    for (const StoreFact &f : facts)
        all += std::string(f.Ok ? "[ok] " : "[no] ") + f.Text + "\n";
    EXPECT_NE(all.find("[no] table dbnames_names: missing; the component creates it when the user may, or: CREATE "
                       "TABLE dbnames_names ("),
              std::string::npos)
        << all;

    facts = Store("Driver={No Such Driver};").Facts();
    ASSERT_EQ(facts.size(), 2u);
    EXPECT_FALSE(facts[1].Ok);
    EXPECT_NE(facts[1].Text.find("driver: does not load"), std::string::npos) << facts[1].Text;
}

// The connection string as the log, DBUGetInfo, the doctor and `version`
// show it.
TEST(ConnectionStringMask, HidesEverySecretAndNothingElse)
{
    const struct {
        const char *In;
        const char *Shown;
    } cases[] = {
        {"DSN=names", "DSN=names"},
        {"DSN=names;PWD=abc", "DSN=names;PWD=***"},
        {"DSN=names;pwd=abc;UID=u", "DSN=names;pwd=***;UID=u"},
        {"Password=abc;UID=u;", "Password=***;UID=u;"},
        {"PASSWORD = abc ;UID=u", "PASSWORD =***;UID=u"},
        {" pWd=a;b", " pWd=***;b"},
        {"PWD={a;b=c}}d};UID=u", "PWD=***;UID=u"},
        {"PWD= {x;y} ;UID=u", "PWD=***;UID=u"},
        {"UID=u;PWD={open;UID=v", "UID=u;PWD=***"},
        {"Driver={open;PWD=hidden", "Driver=***"},
        {"PWDX=keep;XPWD=keep;Passwords=keep", "PWDX=keep;XPWD=keep;Passwords=keep"},
        {"PWD=;UID=u", "PWD=***;UID=u"},
        {"PWD", "PWD"},
        {"Driver={PostgreSQL Unicode};Server=db7;PWD=a;Password=b",
         "Driver={PostgreSQL Unicode};Server=db7;PWD=***;Password=***"},
        {";;PWD=x;;", ";;PWD=***;;"},
        {"", ""},
    };
    for (const auto &c : cases) {
        std::string in = c.In;
        EXPECT_EQ(OdbcMaskSecrets(in.data(), in.size()), c.Shown) << c.In;
    }
    std::string value;
    std::string s = "Driver={PostgreSQL Unicode};Server = db7 ;PWD={a}}b;c};uid=app";
    ASSERT_TRUE(OdbcAttribute(s.data(), s.size(), "PWD", &value));
    EXPECT_EQ(value, "a}b;c");
    ASSERT_TRUE(OdbcAttribute(s.data(), s.size(), "server", &value));
    EXPECT_EQ(value, "db7");
    ASSERT_TRUE(OdbcAttribute(s.data(), s.size(), "UID", &value));
    EXPECT_EQ(value, "app");
    EXPECT_FALSE(OdbcAttribute(s.data(), s.size(), "database", &value));
}

}  // namespace
