// dbnames.exe with a database store on the tests' own PostgreSQL, started
// as a user starts it: the names moved up from a store file and back, an
// import the database refuses, and what the doctor and `version` say of the
// store, with the connection string's secret never shown or logged.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app_folder.h"
#include "conflicting_import.h"
#include "odbc_support.h"

namespace {

const char RightSecret[] = "right-secret";  // the password login's, see pg_server.sh

// The database of these tests alone (the store library's tests count on
// theirs having no tables), made on first use and owned by the password
// login, so that it may make the tables and the login "reader" may not.
const char Database[] = "dbnames_cli";

// The database with no store tables in it yet; the connection string of
// the tests' own login, which may do anything.
std::string EmptyDatabase()
{
    RawExec(PgConnection("postgres"), std::string("CREATE DATABASE ") + Database + " OWNER keyed");  // once
    std::string admin = PgConnection(Database);
    RawExec(admin, "DROP TABLE IF EXISTS dbnames_names CASCADE");
    RawExec(admin, "DROP TABLE IF EXISTS dbnames_schema");
    RawExec(admin, "DROP TABLE IF EXISTS changes_seen");
    return admin;
}

class DatabaseStore : public AppFolder {
protected:
    void SetUp() override
    {
        AppFolder::SetUp();
        LayOutAll();
    }
    void UseStore(const std::string &connection) { Vars["DBNAMES_STORE"] = "odbc:" + connection; }
    std::string LogText() { return fs::exists(Log) ? ReadFile(Log) : std::string(); }
    // The store's names as dbnames exports them, or "" when it cannot.
    std::string Exported(const char *as)
    {
        fs::path file = Root / as;
        Outcome o = Run({"export", file.string()});
        EXPECT_EQ(o.Exit, 0u) << o.Err;
        return o.Exit == 0 ? ReadFile(file) : "";
    }
};

// The server stopped (immediate mode, a crash as clients see it) for the
// life of this object, started again when it ends, also after a failure.
class ServerDown {
public:
    ServerDown() { ServerControl("halt"); }
    ~ServerDown() { ServerControl("resume"); }
};

// ---- moving up from the file ---------------------------------------------------

// A store file of `count` names in the documented format, in the store's
// order (by folded spelling, byte by byte, which no database collation
// gives for these first characters), local and remote, with texts of the
// code page beyond ASCII and texts that look like SQL.
std::string StoreOfNames(int count)
{
    static const char *const Starts[] = {"$x", "-x", ".x", "X", "_x", "a"};
    std::vector<std::pair<std::string, std::string>> lines;  // folded, line
    for (int i = 0; i < count; ++i) {
        char name[40], line[200];
        snprintf(name, sizeof name, "%s%05d", Starts[i % 6], i);
        snprintf(line, sizeof line, "%s\t%s\thost%d.example\tcaf\xe9 \x80 %d; 'quoted' \"too\"; DROP TABLE dbnames_names; --\r\n",
                 name, i % 3 == 0 ? "remote" : "local", i % 97, i);
        std::string folded = name;
        std::transform(folded.begin(), folded.end(), folded.begin(), [](char c) { return (char)tolower(c); });
        lines.push_back({folded, line});
    }
    std::sort(lines.begin(), lines.end());
    std::string text = "# dbnames store 1\r\n";
    for (const auto &l : lines)
        text += l.second;
    return text + "# end " + std::to_string(count) + "\r\n";
}

TEST_F(DatabaseStore, TenThousandNamesMoveFromTheFileToTheDatabaseAndBackExactly)
{
    const std::string admin = EmptyDatabase();
    WriteFile(Store, StoreOfNames(10000));
    const fs::path fromFile = Root / "from-file.txt";
    Outcome o = Run({"export", fromFile.string()});
    ASSERT_EQ(o.Exit, 0u) << o.Err;
    const std::string moved = ReadFile(fromFile);

    UseStore(admin);
    o = Run({"import", fromFile.string()});
    EXPECT_EQ(o.Exit, 0u) << o.Err;
    EXPECT_EQ(o.Out, "imported 10000 names from " + fromFile.string() + "\n");
    EXPECT_EQ(o.Err, "");
    EXPECT_EQ(RawNumber(admin, "SELECT COUNT(*) FROM dbnames_names"), 10000);
    // The texts reached the database as the characters they are.
    EXPECT_EQ(RawNumber(admin, "SELECT COUNT(*) FROM dbnames_names WHERE strpos(info, chr(233) || ' ' || chr(8364)) > 0"),
              10000);
    EXPECT_TRUE(Exported("from-database.txt") == moved) << "the database's export differs from the file's";
    EXPECT_EQ(Run({"count", "--remote"}).Out, "3334\n");
    EXPECT_EQ(Run({"info", "X09999"}).Out, "name: X09999\nlocation: remote\nhost: host8.example\ninfo: caf\xe9 \x80 "
                                           "9999; 'quoted' \"too\"; DROP TABLE dbnames_names; --\n");
    // The import, a change made without the component, is logged as one.
    EXPECT_NE(LogText().find(" DBNames information pid="), std::string::npos) << LogText();
    EXPECT_NE(LogText().find(": imported 10000 names from " + fromFile.string() + " into the store odbc:" + admin),
              std::string::npos)
        << LogText();
}

TEST_F(DatabaseStore, ImportThatConflictsChangesNothingInTheDatabaseAndListsTheNames)
{
    const std::string admin = EmptyDatabase();
    UseStore(admin);
    auto run = [this](const std::vector<std::string> &args) { return Run(args); };
    auto snapshot = [this, n = 0]() mutable { return Exported(("snapshot" + std::to_string(n++) + ".txt").c_str()); };
    ASSERT_NO_FATAL_FAILURE(ExpectConflictingImportRefused(run, snapshot, "odbc:" + admin, Root / "incoming.txt", Log));
    EXPECT_EQ(RawNumber(admin, "SELECT COUNT(*) FROM dbnames_names"), 2);
}

// An import the database itself refuses, or cannot take because the
// server is down: the status on stderr, and in the event log the
// database's own words, the server and the user, never the password.
TEST_F(DatabaseStore, ImportTheDatabaseRefusesLeavesTheFaultInTheEventLog)
{
    const std::string admin = EmptyDatabase();
    UseStore(admin);
    ASSERT_EQ(Run({"add", "Payroll"}).Exit, 0u);  // the tables, made by a login that may
    ASSERT_TRUE(RawExec(admin, "GRANT SELECT ON dbnames_names, dbnames_schema TO reader"));
    const fs::path file = Root / "incoming.txt";
    WriteFile(file, "# dbnames store 1\nalpha\tlocal\th\t\nzeta\tremote\th\t\n# end 2\n");
    const std::string secret = "Sec;ret-of-reader";
    const struct {
        const char *What;
        bool Down;
        uint32_t Status;
        const char *Name;  // of the status, as the log line carries it
        const char *State;
    } cases[] = {
        {"a login that may only read", false, 8220, "StatusDbnDatabaseRefused", "42501"},
        {"a server that is down", true, 8215, "StatusDbnStoreUnreachable", "08001"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove(Log);
        UseStore(PgConnection(Database, "reader", "PWD={" + secret + "};"));
        Outcome o;
        {
            std::unique_ptr<ServerDown> down(c.Down ? new ServerDown : nullptr);
            o = Run({"import", file.string()});
        }
        EXPECT_EQ(o.Exit, 1u);
        EXPECT_EQ(o.Err.rfind("dbnames import: " + std::to_string(c.Status) + " ", 0), 0u) << o.Err;
        EXPECT_EQ(RawNumber(admin, "SELECT COUNT(*) FROM dbnames_names"), 1);
        std::string log = LogText();
        std::regex fault("DBNames error pid=\\d+: database store \\(driver PostgreSQL Unicode, server 127\\.0\\.0\\.1, "
                         "port \\d+, database " + std::string(Database) + ", user reader\\): add names: SQLSTATE " +
                         std::string(c.State) + ", native code -?\\d+: .+; statement: .+; status " +
                         std::to_string(c.Status) + " " + c.Name + "\r?\n");
        EXPECT_TRUE(std::regex_search(log, fault)) << log;
        EXPECT_NE(log.find(": import of 2 names from " + file.string() + " failed: " + std::to_string(c.Status)),
                  std::string::npos)
            << log;
        for (const std::string &shown : {o.Out, o.Err, log}) {
            EXPECT_EQ(shown.find("ret-of-reader"), std::string::npos) << shown;
            EXPECT_EQ(shown.find("Sec;"), std::string::npos) << shown;
        }
    }
}

// ---- a commit whose answer is lost -----------------------------------------------

// The server made the change but the link was lost before it said so: its
// commit waited for a synchronous standby that is not there, and its
// backend was ended meanwhile (the commit stays made). dbnames makes one
// call per process: the call itself looks the change up on a new
// connection and answers what is true, and the user's retry is told the
// name exists.
TEST_F(DatabaseStore, AnAddWhoseCommitAnswerIsLostIsLookedUpInTheSameCall)
{
    const std::string admin = EmptyDatabase();
    UseStore(admin);
    ASSERT_EQ(Run({"add", "first"}).Exit, 0u);  // the tables made
    ASSERT_TRUE(RawExec(admin, "ALTER SYSTEM SET synchronous_standby_names = 'gone'"));
    ASSERT_TRUE(RawExec(admin, "SELECT pg_reload_conf()"));
    long ended = 0;
    std::thread cutter([&] {
        for (int waited = 0; waited < 8000 && ended <= 0; waited += 100) {
            Sleep(100);
            ended = RawNumber(admin, "SELECT COUNT(pg_terminate_backend(pid)) FROM (SELECT pid FROM pg_stat_activity "
                                     "WHERE query = 'COMMIT' AND wait_event = 'SyncRep' OFFSET 0) AS s");
        }
    });
    Outcome o = Run({"add", "cut", "--host", "h1"});
    cutter.join();
    RawExec(admin, "ALTER SYSTEM RESET synchronous_standby_names");
    RawExec(admin, "SELECT pg_reload_conf()");
    ASSERT_EQ(ended, 1) << "the commit was not cut";
    EXPECT_EQ(o.Exit, 0u) << o.Err << LogText();
    EXPECT_EQ(RawNumber(admin, "SELECT COUNT(*) FROM dbnames_names WHERE folded = 'cut' AND host = 'h1'"), 1);
    Outcome again = Run({"add", "cut", "--host", "h1"});
    EXPECT_EQ(again.Exit, 1u);
    EXPECT_EQ(again.Err.rfind("dbnames add: 8203 ", 0), 0u) << again.Err;
}

// A commit the server holds (it waits for a synchronous standby that is
// not there): the add answers 8215 within the bound and tells the user
// the change may have been made and how to check; once the server lets
// the commit go, that check shows the name.
TEST_F(DatabaseStore, AnAddWhoseCommitGetsNoAnswerSaysHowToCheck)
{
    const std::string admin = EmptyDatabase();
    UseStore(admin + "DbnamesTimeout=3;");
    ASSERT_EQ(Run({"add", "first"}).Exit, 0u);  // the tables made
    ASSERT_TRUE(RawExec(admin, "ALTER SYSTEM SET synchronous_standby_names = 'gone'"));
    ASSERT_TRUE(RawExec(admin, "SELECT pg_reload_conf()"));
    Sleep(300);
    DWORD start = GetTickCount();
    Outcome o = Run({"add", "held"});
    DWORD took = GetTickCount() - start;
    RawExec(admin, "ALTER SYSTEM RESET synchronous_standby_names");
    RawExec(admin, "SELECT pg_reload_conf()");
    EXPECT_EQ(o.Exit, 1u);
    EXPECT_EQ(o.Err.rfind("dbnames add: 8215 ", 0), 0u) << o.Err;
    EXPECT_NE(o.Err.find("this command's change may have been made: its commit got no answer; check with dbnames "
                         "info held"),
              std::string::npos)
        << o.Err;
    EXPECT_LT(took, 6000u) << "answered after " << took << " ms";
    Outcome info;
    for (int waited = 0; waited < 5000; waited += 250) {
        info = Run({"info", "held"});
        if (info.Exit == 0)
            break;
        Sleep(250);
    }
    EXPECT_EQ(info.Exit, 0u) << info.Err;
    EXPECT_EQ(info.Out.rfind("name: held\n", 0), 0u) << info.Out;
}

// ---- a server that never answers --------------------------------------------------

// A server that takes the connection and never answers: the command's own
// call waits out the bound (5 s here) once; the hint after the failure and
// the doctor say why from what that call found, without waiting again.
TEST_F(DatabaseStore, AnUnreachableServerCostsOneBoundNotTwo)
{
    SilentPort silent;
    UseStore("Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(silent.Port()) +
             ";Database=names;UID=app;DbnamesTimeout=5;");
    const std::vector<std::vector<std::string>> commands = {{"add", "x"}, {"doctor"}};
    for (const std::vector<std::string> &args : commands) {
        SCOPED_TRACE(args[0]);
        DWORD start = GetTickCount();
        Outcome o = Run(args);
        DWORD took = GetTickCount() - start;
        printf("%s against a silent server: %lu ms\n", args[0].c_str(), (unsigned long)took);
        EXPECT_EQ(o.Exit, 1u) << o.Out << o.Err;
        EXPECT_GE(took, 5000u);
        EXPECT_LT(took, 8000u) << "the server was waited for more than once";
        EXPECT_NE((o.Out + o.Err).find("connects: no (SQLSTATE HYT01, native code 0: no answer from the server "
                                       "within 5 s"),
                  std::string::npos)
            << o.Out << o.Err;
    }
}

// ---- the doctor and `version` -------------------------------------------------

struct Case {
    const char *Name;
    const char *User;
    std::string Secret;  // the password attribute's value as written, "" for none
    bool Braced;         // written Password={...} rather than PWD=...
    enum { Up, Down, NoDriver } Server;
    bool ReadOnly;       // the login may read the tables, not change them
    bool Tables;         // the tables are there (made as the tests' own login)
    // Lines of the store's facts, the verdict's start, its status, the exit code.
    std::vector<std::string> Facts;
    std::string Verdict;
    uint32_t Status;
    DWORD Exit;
    const char *LoggedState;  // the SQLSTATE the doctor's check logs, null for none
};

void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.Name;
}

const char Shown[] = "odbc:Driver={PostgreSQL Unicode};Server=127.0.0.1;Port={port};Database={db};UID={user};";

const Case Cases[] = {
    {"Working", "keyed", RightSecret, false, Case::Up, false, true,
     {"[ok] store: database, {shown}PWD=***;", "[ok] store: driver manager and driver: load",
      "[ok] store: connects: PostgreSQL 15.", "[ok] store: table dbnames_names: there, with the expected columns",
      "[ok] store: table dbnames_schema: there, with the expected columns", "[ok] store: schema version: 1",
      "[ok] store: may read and change the names (tried in a transaction that was rolled back)",
      "[ok] store: names: 2 (1 local, 1 remote)"},
     "binds to {app}\\dbnsample.dll", 0, 0, nullptr},
    {"WorkingWithABracedPassword", "keyed", RightSecret, true, Case::Up, false, true,
     {"[ok] store: database, {shown}Password=***", "[ok] store: connects: PostgreSQL 15.",
      "[ok] store: may read and change the names (tried in a transaction that was rolled back)"},
     "binds to {app}\\dbnsample.dll", 0, 0, nullptr},
    {"WrongPassword", "keyed", "Wr0ng;s3cret", true, Case::Up, false, true,
     {"[ok] store: database, {shown}Password=***", "[ok] store: driver manager and driver: load",
      "[no] store: connects: no (SQLSTATE 08001, native code 101: connection to server at \"127.0.0.1\", port {port} "
      "failed: FATAL:  password authentication failed for user \"keyed\")"},
     "binds to {app}\\dbnsample.dll, but the store {shown}Password=*** fails: 8215 StatusDbnStoreUnreachable", 8215, 1,
     "08001"},
    {"MissingTable", "reader", "", false, Case::Up, false, false,
     {"[ok] store: connects: PostgreSQL 15.",
      "[no] store: table dbnames_names: missing; the component creates it when the user may, or: CREATE TABLE "
      "dbnames_names (folded VARCHAR(32) NOT NULL PRIMARY KEY, name VARCHAR(32) NOT NULL, location INTEGER NOT NULL "
      "CHECK (location IN (0, 1)), host VARCHAR(255) NOT NULL, info VARCHAR(1023) NOT NULL)"},
     "binds to {app}\\dbnsample.dll, but the store {shown} fails: 8220 StatusDbnDatabaseRefused", 8220, 1, "42P01"},
    {"MayOnlyRead", "reader", "", false, Case::Up, true, true,
     {"[ok] store: table dbnames_names: there, with the expected columns",
      "[no] store: may change the names: no (SQLSTATE 42501, native code ", "[ok] store: names: 2 (1 local, 1 remote)"},
     "binds to {app}\\dbnsample.dll, but the store {shown} is not as the component needs it: may change the names: "
     "no (SQLSTATE 42501",
     0, 1, "42501"},
    {"MayNotRead", "reader", "", false, Case::Up, false, true,
     {"[no] store: table dbnames_names: the login may not read it (SQLSTATE 42501, native code "},
     "binds to {app}\\dbnsample.dll, but the store {shown} fails: 8220 StatusDbnDatabaseRefused", 8220, 1, "42501"},
    {"ServerDown", "keyed", RightSecret, false, Case::Down, false, true,
     {"[ok] store: database, {shown}PWD=***;", "[no] store: connects: no (SQLSTATE 08001, native code "},
     "binds to {app}\\dbnsample.dll, but the store {shown}PWD=***; fails: 8215 StatusDbnStoreUnreachable", 8215, 1,
     "08001"},
    {"UnknownDriver", "keyed", RightSecret, false, Case::NoDriver, false, true,
     {"[no] store: driver: does not load (SQLSTATE 01000, native code "},
     "binds to {app}\\dbnsample.dll, but the store odbc:Driver={No Such Driver}", 8215, 1, "01000"},
};

class DoctorOfTheDatabase : public DatabaseStore, public testing::WithParamInterface<Case> {
protected:
    std::string Expand(std::string text)
    {
        const Case &c = GetParam();
        for (auto [key, value] : {std::pair<std::string, std::string>{"{shown}", Shown}, {"{app}", App.string()},
                                  {"{port}", TestServer().Port}, {"{db}", Database}, {"{user}", c.User}}) {
            for (size_t at; (at = text.find(key)) != std::string::npos;)
                text.replace(at, key.size(), value);
        }
        return text;
    }
};

std::vector<std::string> StoreLines(const std::string &out)
{
    std::vector<std::string> lines;
    for (const std::string &l : LinesOf(out)) {
        if (l.size() > 12 && l.compare(5, 7, "store: ") == 0)
            lines.push_back(l);
    }
    return lines;
}

TEST_P(DoctorOfTheDatabase, SaysWhatOfTheStoreIsWellAndNeverShowsTheSecret)
{
    const Case &c = GetParam();
    const std::string admin = EmptyDatabase();
    // The store as the login that owns the database sees it.
    const std::string owner = PgConnection(Database, "keyed", std::string("PWD=") + RightSecret + ";");
    std::string before;
    if (c.Tables) {
        // Two names, added by a login that may, and a trigger that records
        // every change that reaches the table for good.
        UseStore(owner);
        ASSERT_EQ(Run({"add", "Payroll"}).Exit, 0u);
        ASSERT_EQ(Run({"add", "hr", "--remote"}).Exit, 0u);
        ASSERT_TRUE(RawExec(admin, "CREATE TABLE changes_seen (what TEXT)"));
        ASSERT_TRUE(RawExec(admin, "CREATE OR REPLACE FUNCTION change_seen() RETURNS trigger LANGUAGE plpgsql "
                                   "SECURITY DEFINER AS $$BEGIN INSERT INTO changes_seen VALUES (TG_OP); RETURN NULL; "
                                   "END$$"));
        ASSERT_TRUE(RawExec(admin, "CREATE TRIGGER change_seen AFTER INSERT OR UPDATE OR DELETE ON dbnames_names "
                                   "FOR EACH ROW EXECUTE FUNCTION change_seen()"));
        if (c.ReadOnly) {
            ASSERT_TRUE(RawExec(admin, "GRANT SELECT ON dbnames_names, dbnames_schema TO reader"));
        }
        before = Exported("before.txt");
    }
    std::string extra;
    if (!c.Secret.empty())
        extra = c.Braced ? "Password={" + c.Secret + "}" : "PWD=" + c.Secret + ";";
    std::string connection = PgConnection(Database, c.User, extra);
    if (c.Server == Case::NoDriver)
        connection.replace(0, connection.find(';'), "Driver={No Such Driver}");
    UseStore(connection);

    Outcome text, json, version;
    DWORD took = 0;
    {
        std::unique_ptr<ServerDown> down(c.Server == Case::Down ? new ServerDown : nullptr);
        DWORD start = GetTickCount();
        text = Run({"doctor"});
        took = GetTickCount() - start;
        json = Run({"doctor", "--json"});
        version = Run({"version"});
    }
    EXPECT_EQ(text.Exit, c.Exit) << text.Out;
    EXPECT_EQ(json.Exit, c.Exit) << json.Out;
    EXPECT_EQ(version.Exit, 0u) << version.Out << version.Err;  // as for a file store: the facts, not a verdict
    EXPECT_LT(took, 30000u) << "the doctor waited past the store's bounds";
    std::vector<std::string> lines = LinesOf(text.Out);
    ASSERT_FALSE(lines.empty());
    for (const std::string &want : c.Facts) {
        std::string line = Expand(want);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string &l) { return l.rfind(line, 0) == 0; }))
            << "no line begins: " << line << "\n" << text.Out;
    }
    EXPECT_EQ(lines.back().rfind("verdict: " + Expand(c.Verdict), 0), 0u) << lines.back();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[ok] first call: SQLGetCountDatabaseNames answered 0 StatusSuccess: success"),
              c.Status == 0 ? 1 : 0)
        << text.Out;
    // `version` shows the store's facts as the doctor does.
    EXPECT_EQ(StoreLines(version.Out), StoreLines(text.Out)) << version.Out;

    nlohmann::json parsed = nlohmann::json::parse(json.Out, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << json.Out;
    EXPECT_EQ(parsed["exit"], (int)c.Exit);
    EXPECT_EQ(parsed["verdict"]["ok"], c.Exit == 0);
    if (c.Status != 0) {
        EXPECT_EQ(parsed["verdict"]["status"], c.Status);
    }
    std::vector<std::string> storeTexts;
    for (const nlohmann::json &fact : parsed["facts"]) {
        if (fact["part"] == "store")
            storeTexts.push_back(std::string(fact["ok"] ? "[ok] " : "[no] ") + fact["text"].get<std::string>());
    }
    EXPECT_EQ(storeTexts, StoreLines(text.Out));

    // The doctor changed nothing: its try of the rights was rolled back,
    // which the trigger would have seen otherwise; a change that is kept
    // is seen.
    if (c.Tables) {
        EXPECT_EQ(RawNumber(admin, "SELECT COUNT(*) FROM changes_seen"), 0);
        UseStore(owner);
        EXPECT_TRUE(Exported("after.txt") == before);
        ASSERT_EQ(Run({"add", "Seen"}).Exit, 0u);
        EXPECT_EQ(RawNumber(admin, "SELECT COUNT(*) FROM changes_seen"), 1);
    }

    // The event log: the fault the doctor's own check found, with the
    // server and user; and nowhere the secret, whole or in part.
    std::string log = LogText();
    if (c.LoggedState != nullptr) {
        std::regex line("DBNames error pid=\\d+: database store \\((driver [^,]+, )?server 127\\.0\\.0\\.1, port \\d+, "
                        "database " + std::string(Database) + ", user " + c.User + "\\): the store's check: [^\r\n]*SQLSTATE " +
                        c.LoggedState + ", native code -?\\d+: ");
        EXPECT_TRUE(std::regex_search(log, line)) << log;
    }
    if (!c.Secret.empty()) {
        std::vector<std::string> parts = {c.Secret};
        if (c.Secret.find(';') != std::string::npos)
            parts.push_back(c.Secret.substr(c.Secret.find(';')));
        for (const std::string &shown : {text.Out, text.Err, json.Out, json.Err, version.Out, version.Err, log}) {
            for (const std::string &part : parts)
                EXPECT_EQ(shown.find(part), std::string::npos) << "the secret shows: " << shown;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DoctorOfTheDatabase, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.Name); });

// A password in each spelling the masking covers, given as the user wrote
// it: not the login's, so every command fails and the event log gets the
// fault too. Neither `version`, the doctor, its JSON nor the log shows it.
TEST_F(DatabaseStore, APasswordInAnySpellingIsShownNowhere)
{
    EmptyDatabase();
    const std::string secret = "Wr0ng-s3cret";
    PgServer s = TestServer();
    const struct {
        const char *Name;
        std::string Connection;
    } spellings[] = {
        {"PWD", PgConnection(Database, "keyed", "PWD=" + secret + ";")},
        {"spaced, any case", PgConnection(Database, "keyed", " pAsSwOrD = " + secret + " ;")},
        {"braced", PgConnection(Database, "keyed", "Password={" + secret + ";x}}y}")},
        {"pqopt", PgConnection(Database, "keyed", "pqopt={password=" + secret + "}")},
        {"pqopt, quoted", PgConnection(Database, "keyed", "pqopt={sslmode=disable password = '" + secret + " x'}")},
        {"URI user part", "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + s.Port +
                              ";Database=postgresql://keyed:" + secret + "@127.0.0.1:" + s.Port + "/" + Database +
                              ";UID=keyed;"},
        {"URI query", "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + s.Port + ";Database={postgresql://127.0.0.1:" +
                          s.Port + "/" + std::string(Database) + "?password=" + secret + "};UID=keyed;"},
    };
    for (const auto &spelling : spellings) {
        SCOPED_TRACE(spelling.Name);
        fs::remove(Log);
        UseStore(spelling.Connection);
        Outcome add = Run({"add", "Payroll"});
        Outcome text = Run({"doctor"});
        Outcome json = Run({"doctor", "--json"});
        Outcome version = Run({"version"});
        EXPECT_NE(add.Exit, 0u) << "a wrong password logged in";
        EXPECT_EQ(text.Exit, 1u) << text.Out;
        std::string log = LogText();
        EXPECT_NE(log.find("database store ("), std::string::npos) << "nothing logged: " << log;
        for (const std::string &shown : {add.Out, add.Err, text.Out, text.Err, json.Out, json.Err, version.Out,
                                         version.Err, log})
            EXPECT_EQ(shown.find("s3cret"), std::string::npos) << "the secret shows: " << shown;
    }
}

}  // namespace
