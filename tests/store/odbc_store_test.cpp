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

enum Driver { Postgres, Sqlite, Mariadb };

std::string DriverName(const testing::TestParamInfo<Driver> &info)
{
    static const char *const names[] = {"PostgreSQL", "SQLite", "MariaDB"};
    return names[info.param];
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
        Setting = L"odbc:" + std::wstring(connection.begin(), connection.end());
        EXPECT_EQ(OpenStore(Setting, false, &Open), 0u);
        EXPECT_STREQ(Open.Kind->Name, "odbc");
    }
    ~Store() { CloseStore(&Open); }
    // Closed and opened again, as by a program that starts again: the
    // next call opens a new connection.
    void Reopen()
    {
        CloseStore(&Open);
        EXPECT_EQ(OpenStore(Setting, false, &Open), 0u);
    }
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
    std::wstring Setting;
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
        ClearLog();
        if (GetParam() != Sqlite) {
            Connection = GetParam() == Postgres ? PgConnection() : MariaConnection();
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
    S->Reopen();  // read back on a new connection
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
    S->Reopen();
    RawExec(Connection, "DROP TABLE dbnames_names");
    EXPECT_EQ(Add(Entry("Gamma")), 0u) << LogText();
    EXPECT_EQ(Names(DBN_LOCAL), (std::vector<std::string>{"Gamma"}));
}

TEST_P(StoreOnDriver, ASchemaOfAnotherVersionIsRefusedAndSaidSo)
{
    EXPECT_EQ(Count(DBN_LOCAL), 0);
    S->Reopen();
    ASSERT_TRUE(RawExec(Connection, "UPDATE dbnames_schema SET version = 7"));
    int32_t n;
    EXPECT_EQ(S->Count(DBN_LOCAL, &n), (uint32_t)Dbn_StatusDbnDatabaseRefused);
    EXPECT_TRUE(LogHas("schema version 7; this component knows version 1; status 8220 StatusDbnDatabaseRefused"))
        << LogText();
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
    EXPECT_TRUE(LogHas("control characters; status 8207 StatusDbnStoreCorrupt")) << LogText();
}

TEST_P(StoreOnDriver, AddAllIsAllOrNoneAndListsTheConflicts)
{
    ASSERT_EQ(Add(Entry("Two")), 0u);
    std::vector<StoreEntry> batch = {Entry("one"), Entry("TWO"), Entry("three"), Entry("Four"), Entry("four")};
    std::vector<std::string> conflicts;
    EXPECT_EQ(S->AddAll(batch, &conflicts), (uint32_t)Dbn_StatusDbnNameExists);
    EXPECT_EQ(conflicts, (std::vector<std::string>{"TWO", "Four", "four"}));
    EXPECT_EQ(Count(DBN_LOCAL), 1) << "a refused batch adds nothing";

    // More rows than one statement takes, and texts that mean something
    // to a driver or to the server's reading of a list of values.
    const std::vector<std::string> awkward = {"a\\b", "\\", "\"", "\\\"", "{x,y}", "}", "NULL", " spaced ",
                                              "a,b", "'); DROP TABLE dbnames_names; --", "caf\xe9 \x80", ""};
    std::vector<StoreEntry> good;
    for (int i = 0; i < 10001; ++i) {
        const std::string &odd = awkward[i % awkward.size()];
        good.push_back(Entry("name" + std::to_string(i), i % 2, "host" + std::to_string(i) + odd,
                             odd + "text \x80 " + std::to_string(i)));
    }
    EXPECT_EQ(S->AddAll(good, &conflicts), 0u) << LogText();
    EXPECT_TRUE(conflicts.empty());
    std::vector<StoreEntry> all;
    ASSERT_EQ(S->List(StoreAnyLocation, &all), 0u);
    ASSERT_EQ(all.size(), 10002u);
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 321, 9999, 10000}) {
        const std::string &odd = awkward[i % awkward.size()];
        StoreEntry e;
        ASSERT_EQ(Look(("name" + std::to_string(i)).c_str(), &e), 0u) << i;
        EXPECT_EQ(e.Location, i % 2);
        EXPECT_EQ(e.Host, "host" + std::to_string(i) + odd);
        EXPECT_EQ(e.Info, odd + "text \x80 " + std::to_string(i));
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, StoreOnDriver, testing::Values(Postgres, Sqlite, Mariadb), DriverName);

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
}

TEST(StoreConnectFaults, ALoginThatMayNotCreateTheTablesIsToldTheStatement)
{
    ClearLog();
    std::string other = PgConnection("other", "reader");
    int32_t n;
    EXPECT_EQ(Store(other).Count(DBN_LOCAL, &n), (uint32_t)Dbn_StatusDbnDatabaseRefused);
    EXPECT_TRUE(LogHas("table dbnames_names is missing and could not be created")) << LogText();
    EXPECT_TRUE(LogHas("creates it with: CREATE TABLE dbnames_names (folded VARCHAR(32) NOT NULL PRIMARY KEY"))
        << LogText();
    EXPECT_TRUE(LogHas("SQLSTATE 42501")) << LogText();
    EXPECT_TRUE(LogHas("user reader")) << LogText();
}

// The server stopped in immediate mode (a crash, as far as its clients
// see) between calls and started again, with the process running on.
class StoreServerFaults : public testing::Test {
protected:
    void SetUp() override
    {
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
// as asked, never a false 8203, a true 8203 when another's entry is there
// and the fault's status when nothing is.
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
        const char *Host;       // the entry's host afterwards, null: none
    } cases[] = {
        {"nobody", nullptr, Dbn_StatusDbnStoreUnreachable, nullptr},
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
        if (c.Host == nullptr) {
            EXPECT_EQ(S->Look(c.Name, &e), (uint32_t)Dbn_StatusDbnNotFound);
            EXPECT_TRUE(LogHas("not made: looked up after the link was lost at the commit")) << LogText();
            continue;
        }
        ASSERT_EQ(S->Look(c.Name, &e), 0u);
        EXPECT_EQ(e.Host, c.Host);
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"before", "other", "same"}));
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

// A server that stops answering: frozen (SIGSTOP on every process of it),
// its packets dropped (an nftables table of the test's own on its port),
// or a commit that waits for a synchronous standby that is not there. The
// bound is 3 s here, set in the connection string: each call answers
// within it and a second, the connection is given up, and once the fault
// ends the next call works and finds what was acknowledged, nothing else.
const DWORD TestBoundMs = 3000;

class StoreSilentServer : public testing::Test {
protected:
    void SetUp() override
    {
        ClearLog();
        Connection = PgConnection("", "", "DbnamesTimeout=3;");
        RawExec(Connection, "DROP TABLE dbnames_names");
        RawExec(Connection, "DROP TABLE dbnames_schema");
        RawExec(Connection, "DROP FUNCTION IF EXISTS slow_row() CASCADE");
        S.reset(new Store(Connection));
        ASSERT_EQ(S->Add(Entry("kept")), 0u) << LogText();
    }
    void TearDown() override
    {
        if (Ending != nullptr)
            ServerControl(Ending);
        S.reset();
        RawExec(Connection, "ALTER SYSTEM RESET synchronous_standby_names");
        RawExec(Connection, "SELECT pg_reload_conf()");
        WaitForOthersToEnd();
        RawExec(Connection, "DROP FUNCTION IF EXISTS slow_row() CASCADE");
    }
    void Fault(const char *start, const char *end)
    {
        ServerControl(start);
        Ending = end;
    }
    void EndFault()
    {
        ServerControl(Ending);
        Ending = nullptr;
    }
    // A connection given up on ends once its thread hears from the server
    // again (a dropped packet is sent again after a back-off): until then
    // it holds what it wrote.
    void WaitForOthersToEnd()
    {
        for (int waited = 0; waited < 30000; waited += 200) {
            if (RawNumber(Connection, "SELECT COUNT(*) FROM pg_stat_activity WHERE backend_type = 'client backend' "
                                      "AND state <> 'idle' AND pid <> pg_backend_pid()") == 0)
                return;
            Sleep(200);
        }
        ADD_FAILURE() << "a connection given up on is still open on the server";
    }
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        EXPECT_EQ(S->Names(DBN_LOCAL, &names), 0u) << LogText();
        return names;
    }
    std::string Connection;
    std::unique_ptr<Store> S;
    const char *Ending = nullptr;
};

TEST_F(StoreSilentServer, EachCallAnswersWithinTheBoundAndTheNextOneWorks)
{
    const struct {
        const char *Name;
        const char *Start, *End;
        bool Connect;  // the call opens the connection: the login meets the fault
    } cases[] = {
        {"frozen, in the statement", "freeze", "thaw", false},
        {"frozen, at the login", "freeze", "thaw", true},
        {"packets dropped, in the statement", "drop", "undrop", false},
        {"packets dropped, at the login", "drop", "undrop", true},
    };
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        std::string name = "silent" + std::to_string(round), after = "after" + std::to_string(round++);
        if (c.Connect)
            S->Reopen();
        ClearLog();
        Fault(c.Start, c.End);
        DWORD start = GetTickCount();
        EXPECT_EQ(S->Add(Entry(name)), (uint32_t)Dbn_StatusDbnStoreUnreachable) << LogText();
        DWORD took = GetTickCount() - start;
        EXPECT_LT(took, TestBoundMs + 1000) << "answered after " << took << " ms";
        EXPECT_TRUE(LogHas("no answer from the server within 3 s; the connection was given up")) << LogText();
        printf("%s: answered 8215 after %lu ms\n", c.Name, (unsigned long)took);
        EndFault();
        EXPECT_EQ(S->Add(Entry(after)), 0u) << LogText();
        StoreEntry e;
        EXPECT_EQ(S->Look(name.c_str(), &e), (uint32_t)Dbn_StatusDbnNotFound);
        WaitForOthersToEnd();
    }
    std::vector<std::string> expected = {"after0", "after1", "after2", "after3", "kept"};
    EXPECT_EQ(Names(), expected);
}

TEST_F(StoreSilentServer, AnImportMetMidwayAnswersWithinTheBoundAndKeepsNoneOfIt)
{
    StoreEntries many;
    for (int i = 0; i < 10000; ++i)
        many.push_back(Entry("bulk" + std::to_string(i), i % 2, "host" + std::to_string(i % 97), "t"));
    // Each row takes a millisecond: the import lasts past the fault's start.
    ASSERT_TRUE(RawExec(Connection, "CREATE FUNCTION slow_row() RETURNS trigger LANGUAGE plpgsql AS "
                                    "$$ BEGIN PERFORM pg_sleep(0.001); RETURN NEW; END $$"));
    ASSERT_TRUE(RawExec(Connection, "CREATE TRIGGER slow BEFORE INSERT ON dbnames_names FOR EACH ROW "
                                    "EXECUTE FUNCTION slow_row()"));
    const struct {
        const char *Name;
        const char *Start, *End;
    } cases[] = {{"frozen", "freeze", "thaw"}, {"packets dropped", "drop", "undrop"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        ClearLog();
        std::vector<std::string> conflicts;
        DWORD faultAt = 0;
        std::thread fault([&] {
            Sleep(900);
            faultAt = GetTickCount();
            Fault(c.Start, c.End);
        });
        uint32_t status = S->AddAll(many, &conflicts);
        DWORD answered = GetTickCount();
        fault.join();
        EXPECT_EQ(status, (uint32_t)Dbn_StatusDbnStoreUnreachable) << LogText();
        EXPECT_LT(answered - faultAt, TestBoundMs + 1000) << "answered " << answered - faultAt << " ms after the fault";
        printf("%s mid-import: answered 8215 %lu ms after the fault began\n", c.Name,
               (unsigned long)(answered - faultAt));
        EndFault();
        WaitForOthersToEnd();
        EXPECT_EQ(Names(), (std::vector<std::string>{"kept"}));
    }
    RawExec(Connection, "DROP FUNCTION IF EXISTS slow_row() CASCADE");
    std::vector<std::string> conflicts;
    ASSERT_EQ(S->AddAll(many, &conflicts), 0u) << LogText();
    int32_t n = 0;
    EXPECT_EQ(S->Count(StoreAnyLocation, &n), 0u);
    EXPECT_EQ(n, 10001);
}

// A commit that waits for a synchronous standby that is not there: the
// server has the change but will not say so. The call answers within the
// bound, looks the change up on a new connection, cannot see it yet, and
// says the change may have been made and how to check; once the standby
// is no longer waited for, the change is there.
TEST_F(StoreSilentServer, ACommitHeldByAMissingStandbyAnswersWithinTheBoundAndSaysHowToCheck)
{
    ASSERT_TRUE(RawExec(Connection, "ALTER SYSTEM SET synchronous_standby_names = 'gone'"));
    ASSERT_TRUE(RawExec(Connection, "SELECT pg_reload_conf()"));
    Sleep(500);
    DWORD start = GetTickCount();
    EXPECT_EQ(S->Add(Entry("held")), (uint32_t)Dbn_StatusDbnStoreUnreachable) << LogText();
    DWORD took = GetTickCount() - start;
    EXPECT_LT(took, TestBoundMs + 1000) << "answered after " << took << " ms";
    printf("commit held by a missing standby: answered 8215 after %lu ms\n", (unsigned long)took);
    EXPECT_TRUE(LogHas("the commit's outcome is unknown, so the change may have been made; check with dbnames info "
                       "held"))
        << LogText();
    EXPECT_TRUE(LogHas("statement: COMMIT; status 8215 StatusDbnStoreUnreachable")) << LogText();
    ASSERT_TRUE(RawExec(Connection, "ALTER SYSTEM RESET synchronous_standby_names"));
    ASSERT_TRUE(RawExec(Connection, "SELECT pg_reload_conf()"));
    WaitForOthersToEnd();
    StoreEntry e;
    EXPECT_EQ(S->Look("held", &e), 0u) << "the change the server held is there once it commits";
    EXPECT_EQ(S->Add(Entry("after")), 0u) << LogText();
    EXPECT_EQ(Names(), (std::vector<std::string>{"after", "held", "kept"}));
}

// Each open store has a connection of its own: closing one, or using a
// store of another data source beside it, never closes another's.
TEST(StoreState, TwoStoresKeepTheirOwnConnections)
{
    const std::string c = PgConnection();
    RawExec(c, "DROP TABLE dbnames_names");
    RawExec(c, "DROP TABLE dbnames_schema");
    // The server's connections but the test's own, once they settle (a
    // backend ends a moment after its client leaves).
    auto connections = [&](long expected) {
        long n = -1;
        for (int waited = 0; waited < 3000; waited += 100) {
            n = RawNumber(c, "SELECT COUNT(*) FROM pg_stat_activity WHERE backend_type = 'client backend' AND "
                             "datname = 'names' AND pid <> pg_backend_pid()");
            if (n == expected)
                break;
            Sleep(100);
        }
        return n;
    };
    {
        Store a(c);
        ASSERT_EQ(a.Add(Entry("one")), 0u) << LogText();
        {
            Store b(c);
            ASSERT_EQ(b.Add(Entry("two")), 0u) << LogText();
            Store other(SqliteConnection("beside.db"));
            ASSERT_EQ(other.Add(Entry("elsewhere")), 0u) << LogText();
            EXPECT_EQ(connections(2), 2);
        }
        EXPECT_EQ(connections(1), 1) << "closing one store closed only its own connection";
        ClearLog();
        EXPECT_EQ(a.Add(Entry("three")), 0u) << LogText();
        EXPECT_EQ(connections(1), 1) << "the store kept its connection";
        EXPECT_FALSE(LogHas("SQLSTATE")) << LogText();
    }
    EXPECT_EQ(connections(0), 0);
}

// MariaDB's own ways: a row another session holds answers 8210 within the
// bound (the server's lock wait, 50 s unless set, is set for the session
// below it), a link the server ended between calls is reopened without
// the caller seeing it, and a wrong password is 8215.
TEST(StoreOnMariadb, AHeldRowALostLinkAndAWrongPasswordAnswerAsOnTheOtherServers)
{
    ClearLog();
    std::string c = MariaConnection("", "", "DbnamesTimeout=4;");
    RawExec(c, "DROP TABLE dbnames_names");
    RawExec(c, "DROP TABLE dbnames_schema");
    {
        Store store(c);
        ASSERT_EQ(store.Add(Entry("held")), 0u) << LogText();
        {
            RawHold hold(c);
            ASSERT_TRUE(hold.Exec("UPDATE dbnames_names SET host = 'other' WHERE folded = 'held'"));
            for (int i = 0; i < 2; ++i) {
                ClearLog();
                DWORD start = GetTickCount();
                const std::string host = "mine";
                StoreEntry changed;
                uint32_t s = i == 0 ? store.Modify("held", &host, DBN_KEEP, nullptr, &changed) : store.Drop("HELD");
                DWORD took = GetTickCount() - start;
                EXPECT_EQ(s, (uint32_t)Dbn_StatusDbnStoreBusy) << LogText();
                EXPECT_LT(took, 5000u);
                printf("a held row on MariaDB: 8210 after %lu ms\n", (unsigned long)took);
                EXPECT_TRUE(LogHas("native code 1205")) << LogText();
                EXPECT_TRUE(LogHas("status 8210 StatusDbnStoreBusy")) << LogText();
            }
        }
        StoreEntry e;
        ASSERT_EQ(store.Look("held", &e), 0u);
        EXPECT_EQ(e.Host, "localhost") << "the refused change left nothing";
        // The server ends the store's connection between two calls.
        long id = RawNumber(c, "SELECT MIN(id) FROM information_schema.processlist WHERE user = 'qarnith' AND id <> "
                               "CONNECTION_ID()");
        ASSERT_GT(id, 0);
        ASSERT_TRUE(RawExec(c, "KILL " + std::to_string(id)));
        ClearLog();
        EXPECT_EQ(store.Add(Entry("after")), 0u) << LogText();
        EXPECT_EQ(RawNumber(c, "SELECT COUNT(*) FROM dbnames_names"), 2);
    }
    ClearLog();
    std::string wrong = MariaConnection();
    wrong.replace(wrong.find("PWD=" + MariaSecret()), 4 + MariaSecret().size(), "PWD=Wr0ng-pw");
    int32_t n;
    EXPECT_EQ(Store(wrong).Count(DBN_LOCAL, &n), (uint32_t)Dbn_StatusDbnStoreUnreachable);
    EXPECT_TRUE(LogHas("SQLSTATE 28000, native code 1045")) << LogText();
    ExpectLoggedWithoutSecret("Wr0ng-pw");
}

// What the doctor shows: each fact of a working store, and the ones that
// fail for a login without rights or a server not there.
TEST(StoreFacts, AWorkingStoreAndAFailingOneSayWhatHolds)
{
    std::string c = PgConnection("", "", "PWD=never-shown;");
    RawExec(c, "DROP TABLE dbnames_names");
    RawExec(c, "DROP TABLE dbnames_schema");
    ASSERT_EQ(Store(c).Add(Entry("one", DBN_REMOTE)), 0u) << LogText();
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

std::string FactsText(const StoreFacts &facts)
{
    std::string all;
    for (const StoreFact &f : facts)
        all += std::string(f.Ok ? "[ok] " : "[no] ") + f.Text + "\n";
    return all;
}

// Tables made by hand, and logins without rights: the doctor's facts say
// what is wrong in the words of the fault, with the statement that mends
// it, never "not the expected columns".
TEST(StoreFacts, ATableMadeByHandOrALoginWithoutRightsIsToldWhatItLacks)
{
    const std::string admin = PgConnection("other");
    const std::string schema = "CREATE TABLE dbnames_schema (id INTEGER NOT NULL PRIMARY KEY, version INTEGER NOT NULL)";
    const struct {
        const char *Name;
        const char *Names;      // the CREATE TABLE of dbnames_names
        const char *Grant;      // to reader, or null
        bool AsReader;
        std::vector<std::string> Facts;  // lines the facts hold
    } cases[] = {
        {"no unique key",
         "CREATE TABLE dbnames_names (folded VARCHAR(32) NOT NULL, name VARCHAR(32) NOT NULL, location INTEGER NOT "
         "NULL, host VARCHAR(255) NOT NULL, info VARCHAR(1023) NOT NULL)",
         nullptr, false,
         {"[ok] table dbnames_names: columns of the types and lengths the component needs",
          "[no] table dbnames_names: no unique key on column folded, so a name can be added twice; a database "
          "administrator adds it with: CREATE UNIQUE INDEX dbnames_names_folded ON dbnames_names (folded)",
          "[no] names held by more than one row, which the component will not read until one row of each is left: "
          "same (3 rows)"}},
        {"a column too narrow",
         "CREATE TABLE dbnames_names (folded VARCHAR(32) NOT NULL PRIMARY KEY, name VARCHAR(32) NOT NULL, location "
         "INTEGER NOT NULL, host VARCHAR(8) NOT NULL, info VARCHAR(1023) NOT NULL)",
         nullptr, false,
         {"[no] table dbnames_names: column host holds 8 characters, the component needs VARCHAR(255)",
          "[ok] table dbnames_names: one row per name (a unique key on folded)"}},
        {"columns of another type",
         "CREATE TABLE dbnames_names (folded VARCHAR(32) NOT NULL PRIMARY KEY, name VARCHAR(32) NOT NULL, location "
         "VARCHAR(4) NOT NULL, host INTEGER NOT NULL, info VARCHAR(1023) NOT NULL)",
         nullptr, false,
         {"[no] table dbnames_names: column location is varchar, the component needs INTEGER; column host is int4, "
          "the component needs VARCHAR(255)"}},
        {"no rights at all", nullptr, nullptr, true,
         {"[no] table dbnames_names: the login may not read it (SQLSTATE 42501, native code ",
          "a database administrator gives the rights with: GRANT SELECT, INSERT, UPDATE, DELETE ON dbnames_names TO "
          "reader"}},
        {"the right to read alone", nullptr, "GRANT SELECT ON dbnames_names, dbnames_schema TO reader", true,
         {"[ok] table dbnames_names: there, with the expected columns",
          "[no] may change the names: no (SQLSTATE 42501, native code ",
          "a database administrator gives the right with: GRANT INSERT ON dbnames_names TO reader"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        RawExec(admin, "DROP TABLE dbnames_names");
        RawExec(admin, "DROP TABLE dbnames_schema");
        if (c.Names != nullptr) {
            ASSERT_TRUE(RawExec(admin, c.Names));
            ASSERT_TRUE(RawExec(admin, schema));
            ASSERT_TRUE(RawExec(admin, "INSERT INTO dbnames_schema VALUES (1, 1)"));
        } else {
            ASSERT_EQ(Store(admin).Add(Entry("made")), 0u) << LogText();
        }
        if (c.Grant != nullptr) {
            ASSERT_TRUE(RawExec(admin, c.Grant));
        }
        std::string as = c.AsReader ? PgConnection("other", "reader") : admin;
        ClearLog();
        std::string all = FactsText(Store(as).Facts());
        if (std::string(c.Name) == "no unique key") {
            // Before the doctor is asked: three adds of one name all answer
            // "added". What the store reads then is refused, not merged.
            Store store(admin);
            for (const char *name : {"same", "Same", "SAME"})
                EXPECT_EQ(store.Add(Entry(name)), 0u);
            all = FactsText(store.Facts());
            std::vector<std::string> names;
            EXPECT_EQ(store.Names(StoreAnyLocation, &names), (uint32_t)Dbn_StatusDbnStoreCorrupt);
            EXPECT_TRUE(LogHas("name same is held by more than one row")) << LogText();
        }
        for (const std::string &line : c.Facts)
            EXPECT_NE(all.find(line), std::string::npos) << line << " in\n" << all;
        EXPECT_EQ(all.find("not with the expected columns"), std::string::npos) << all;
        EXPECT_EQ(RawNumber(admin, "SELECT COUNT(*) FROM dbnames_names WHERE folded LIKE '~%'"), 0)
            << "the doctor's tries were rolled back";
    }
    RawExec(admin, "DROP TABLE dbnames_names");
    RawExec(admin, "DROP TABLE dbnames_schema");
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
        // What psqlODBC hands to libpq, and URIs libpq reads.
        {"Driver={PostgreSQL Unicode};pqopt={password=s3cret host=h}", "Driver={PostgreSQL Unicode};pqopt={password=*** host=h}"},
        {"pqopt={host=h PassWord = 's e\\'c;' port=5};UID=u", "pqopt={host=h PassWord = *** port=5};UID=u"},
        {"pqopt={password='open};UID=u", "pqopt={password=***};UID=u"},
        {"pqopt=password=plain", "pqopt=password=***"},
        {"pqopt={passwords=keep}", "pqopt={passwords=keep}"},
        {"Database=postgresql://alice:pw@db7/names", "Database=postgresql://alice:***@db7/names"},
        {"Database={postgresql://alice:p@ss@db7:5432/names?sslmode=require&password=two};UID=u",
         "Database={postgresql://alice:***@db7:5432/names?sslmode=require&password=***};UID=u"},
        {"Database=postgresql://db7/names?PASSWORD=x", "Database=postgresql://db7/names?PASSWORD=***"},
        {"Database=postgresql://alice@db7/names", "Database=postgresql://alice@db7/names"},
        {"pqopt={dbname=postgresql://u:pw@h/d port=1}", "pqopt={dbname=postgresql://u:***@h/d port=1}"},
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

// An attribute given twice, or by two of its names: the drivers differ on
// which one they take, so the store refuses the string before it connects
// (the server named first never answers, so a connect would show), says
// which attribute, and names no server or user it might not use.
TEST(ConnectionStringRepeats, AreRefusedBeforeAnythingConnects)
{
    SilentPort silent;
    std::string port = std::to_string(silent.Port());
    const struct {
        std::string Connection;
        const char *Key;  // null: not a repeat
    } cases[] = {
        {"Driver={SQLite3};Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + port, "Driver"},
        {"Driver={PostgreSQL Unicode};UID=alice;Server=127.0.0.1;Port=" + port + ";uid=keyp", "uid"},
        {"Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + port + ";Server =db7", "Server"},
        {"Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + port + ";PWD=a;Password=b", "Password"},
        {"Driver={PostgreSQL Unicode};Servername=127.0.0.1;Port=" + port + ";Host=db7", "Host"},
        {"Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + port + ";UID=u;PWDX=a;XPWD=b", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Connection);
        std::string key;
        bool repeated = OdbcRepeatedAttribute(c.Connection.data(), c.Connection.size(), &key);
        EXPECT_EQ(repeated, c.Key != nullptr);
        if (c.Key == nullptr)
            continue;
        EXPECT_EQ(key, c.Key);
        ClearLog();
        DWORD start = GetTickCount();
        int32_t n;
        EXPECT_EQ(Store(c.Connection).Count(DBN_LOCAL, &n), (uint32_t)Dbn_StatusDbnDatabaseRefused);
        EXPECT_LT(GetTickCount() - start, 1000u) << "it connected";
        EXPECT_TRUE(LogHas(std::string("gives the attribute ") + c.Key + " more than once")) << LogText();
        EXPECT_TRUE(LogHas("status 8220 StatusDbnDatabaseRefused")) << LogText();
        EXPECT_FALSE(LogHas("server 127.0.0.1")) << LogText();
        StoreFacts facts = Store(c.Connection).Facts();
        ASSERT_EQ(facts.size(), 2u);
        EXPECT_FALSE(facts[1].Ok);
        EXPECT_NE(facts[1].Text.find(std::string("gives the attribute ") + c.Key + " more than once"),
                  std::string::npos)
            << facts[1].Text;
    }
}

}  // namespace
