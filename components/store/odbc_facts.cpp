// What the doctor and `dbnames version` show of a database store, found on
// a connection of its own. Nothing is left changed: the rights are tried in
// a transaction that is rolled back, and missing tables are only reported.
#include "odbc_names.h"

#include <string.h>

#include "odbc_bound.h"
#include "odbc_conn_parse.h"
#include "odbc_link.h"
#include "odbc_memo.h"
#include "odbc_sql.h"
#include "text.h"
#include "wide_text.h"

namespace {

// A probe row's folded name can never be a database name's ('~').
const char ProbeName[] = "~dbnames-doctor";
const char ProbeOther[] = "~DBNAMES-DOCTOR";

// The fault as people read it; a driver that gave no reason shows as "SQLSTATE HY000, native code
// 0: the driver gave no diagnostic".
std::string Said(const OdbcFault &fault)
{
    return "SQLSTATE " + std::string(fault.State) + ", native code " + std::to_string(fault.Native) + ": " +
           fault.Message;
}

bool RunStatement(OdbcLink *link, const char *sql, OdbcParams *params, OdbcFault *fault)
{
    OdbcStatement statement;
    return OdbcExecute(link, sql, params, &statement, fault);
}

// One integer from a query of one row; false with the fault.
bool Number(OdbcLink *link, const char *sql, OdbcParams *params, int32_t *value, OdbcFault *fault)
{
    OdbcStatement statement;
    if (!OdbcExecute(link, sql, params, &statement, fault))
        return false;
    static const OdbcColumn column = {false, 0};
    *value = -1;
    auto take = [](void *v, const OdbcCell *cells) {
        *(int32_t *)v = cells[0].Null ? -1 : cells[0].Int;
        return false;
    };
    return OdbcFetch(&statement, &column, 1, take, value, fault);
}


// A fact that a fault refutes, also written to the event log as the
// operations write theirs.
void Refuted(const std::wstring &connection, const std::string &text, const std::string &logged,
             const OdbcFault &fault, StoreFacts *facts)
{
    facts->push_back({false, text});
    OdbcNamesLogFault(connection, "the store's check: " + logged, fault, OdbcOutcomeStatus(fault.Outcome));
}

// Whether the database refused for want of a right: PostgreSQL's 42501,
// MariaDB's "command denied" (1142, 1143).
bool RightsFault(const OdbcFault &fault)
{
    return strcmp(fault.State, "42501") == 0 || fault.Native == 1142 || fault.Native == 1143;
}

// The login the string names, for a GRANT.
std::string Login(const std::wstring &connection)
{
    std::string text = Utf8Of(connection), user;
    for (const char *key : {"uid", "user", "username"}) {
        if (OdbcAttribute(text.data(), text.size(), key, &user) && !user.empty())
            return user;
    }
    return "the_login";
}

// The table's fact; true when it reads as the store's.
bool TableFact(const std::wstring &connection, OdbcLink *link, const char *table, const char *probe,
               const char *create, const char *rights, StoreFacts *facts)
{
    OdbcFault fault;
    bool ok = RunStatement(link, probe, nullptr, &fault);
    OdbcRollback(link);
    std::string head = std::string("table ") + table + ": ";
    if (ok) {
        facts->push_back({true, head + "there, with the expected columns"});
    } else if (RightsFault(fault)) {
        Refuted(connection,
                head + "the login may not read it (" + Said(fault) + "); a database administrator gives the rights " +
                    "with: GRANT " + rights + " ON " + table + " TO " + Login(connection),
                head + "no right to read it", fault, facts);
    } else if (OdbcTableListed(link, table)) {
        Refuted(connection, head + "there, but not with the expected columns (" + Said(fault) + ")",
                head + "not with the expected columns", fault, facts);
    } else {
        std::string missing = head + "missing; the component creates it when the user may, or: " + create;
        Refuted(connection, missing, missing, fault, facts);
    }
    return ok;
}

// The server and its version. PostgreSQL's driver writes 15.20 as
// "15.0.20"; the server's own words are asked for instead.
std::string DbmsShown(OdbcLink *link)
{
    if (link->Dialect != OdbcPostgres)
        return link->Dbms;
    OdbcFault fault;
    std::string version;
    if (OdbcStatement statement; OdbcExecute(link, "SELECT current_setting('server_version')", nullptr, &statement,
                                              &fault)) {
        static const OdbcColumn column = {true, 64};
        auto take = [](void *v, const OdbcCell *cells) {
            if (!cells[0].Null && !cells[0].Bad)
                *(std::string *)v = cells[0].Text.substr(0, cells[0].Text.find(' '));
            return false;
        };
        OdbcFetch(&statement, &column, 1, take, &version, &fault);
    }
    OdbcRollback(link);
    return version.empty() ? link->Dbms : "PostgreSQL " + version;
}

// The facts of a connection that failed; `noted` when a call of this
// command found it, whose line in the event log is written already.
void NotConnected(const std::wstring &connection, const OdbcFault &fault, bool noted, StoreFacts *facts)
{
    // IM002: the driver manager knows no data source of the name given,
    // which says nothing of any driver.
    bool undefined = fault.Outcome == OdbcNoDriver && strcmp(fault.State, "IM002") == 0;
    std::string text = undefined                        ? "data source: not defined ("
                       : fault.Outcome == OdbcNoDriver ? "driver: does not load ("
                                                        : "connects: no (";
    text += Said(fault) + ")";
    if (fault.Outcome != OdbcNoDriver)
        facts->push_back({true, "driver manager and driver: load"});
    if (noted)
        facts->push_back({false, text});
    else
        Refuted(connection, text,
                undefined                        ? "the data source is not defined"
                : fault.Outcome == OdbcNoDriver ? "the driver does not load"
                                                 : "connect",
                fault, facts);
}

const char NamesRights[] = "SELECT, INSERT, UPDATE, DELETE";

// What the component needs of each column of the names' table.
const struct {
    const char *Name;
    bool Text;
    int32_t Chars;
} Needed[] = {
    {"folded", true, DBN_NAME_MAX}, {"name", true, DBN_NAME_MAX}, {"location", false, 0},
    {"host", true, DBN_HOST_MAX},   {"info", true, DBN_INFO_MAX},
};

bool TextType(int16_t type)
{
    return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR || type == SQL_WCHAR ||
           type == SQL_WVARCHAR || type == SQL_WLONGVARCHAR;
}

bool IntegerType(int16_t type)
{
    return type == SQL_INTEGER || type == SQL_SMALLINT || type == SQL_BIGINT || type == SQL_TINYINT ||
           type == SQL_NUMERIC || type == SQL_DECIMAL;
}

// The columns' types and lengths, from the catalogue: a table made by hand
// may take the names and refuse their texts.
void ColumnFacts(OdbcLink *link, StoreFacts *facts)
{
    std::vector<OdbcColumnInfo> columns;
    OdbcColumnsOf(link, ODBC_NAMES_TABLE, &columns);
    if (columns.empty())
        return;  // a catalogue that says nothing of it
    std::string wrong;
    for (const auto &need : Needed) {
        for (const OdbcColumnInfo &c : columns) {
            if (c.Name != need.Name)
                continue;
            std::string wanted = need.Text ? "VARCHAR(" + std::to_string(need.Chars) + ")" : "INTEGER";
            if (need.Text ? !TextType(c.DataType) : !IntegerType(c.DataType))
                wrong += (wrong.empty() ? "" : "; ") + std::string("column ") + need.Name + " is " + c.TypeName +
                         ", the component needs " + wanted;
            else if (need.Text && c.Size > 0 && c.Size < need.Chars)
                wrong += (wrong.empty() ? "" : "; ") + std::string("column ") + need.Name + " holds " +
                         std::to_string(c.Size) + " characters, the component needs " + wanted;
        }
    }
    if (wrong.empty())
        facts->push_back({true, "table " ODBC_NAMES_TABLE ": columns of the types and lengths the component needs"});
    else
        facts->push_back({false, "table " ODBC_NAMES_TABLE ": " + wrong});
}

// The unique key on the folded spelling, tried by adding one spelling
// twice in a transaction that is rolled back; without it, the names held
// by more than one row.
void KeyFacts(OdbcLink *link, StoreFacts *facts)
{
    OdbcParams first, second;
    for (OdbcParams *p : {&first, &second}) {
        OdbcAddText(p, ProbeName, DBN_NAME_MAX);
        OdbcAddText(p, p == &first ? ProbeName : ProbeOther, DBN_NAME_MAX);
        OdbcAddInt(p, 0);
        OdbcAddText(p, "h", DBN_HOST_MAX);
        OdbcAddText(p, "", DBN_INFO_MAX);
    }
    OdbcFault fault;
    bool once = RunStatement(link, ODBC_INSERT, &first, &fault);
    bool twice = once && RunStatement(link, ODBC_INSERT, &second, &fault);
    OdbcRollback(link);
    if (!once)
        return;  // the rights' fact says why
    if (!twice) {
        if (fault.Outcome == OdbcNameExists)
            facts->push_back({true, "table " ODBC_NAMES_TABLE ": one row per name (a unique key on folded)"});
        return;
    }
    facts->push_back({false, "table " ODBC_NAMES_TABLE ": no unique key on column folded, so a name can be added "
                             "twice; a database administrator adds it with: CREATE UNIQUE INDEX dbnames_names_folded "
                             "ON " ODBC_NAMES_TABLE " (folded)"});
    static const OdbcColumn columns[] = {{true, DBN_NAME_MAX}, {false, 0}};
    std::string held;
    if (OdbcStatement statement; OdbcExecute(link, ODBC_SELECT_TWICE, nullptr, &statement, &fault)) {
        auto row = [](void *h, const OdbcCell *cells) {
            std::string &text = *(std::string *)h;
            text += (text.empty() ? "" : ", ") + cells[0].Text + " (" + std::to_string(cells[1].Int) + " rows)";
            return text.size() < 400;
        };
        OdbcFetch(&statement, columns, 2, row, &held, &fault);
    }
    OdbcRollback(link);
    if (!held.empty())
        facts->push_back({false, "names held by more than one row, which the component will not read until one "
                                 "row of each is left: " + held});
}

// The facts found on `link`.
void FactsOn(const std::wstring &connection, OdbcLink *link, StoreFacts *facts)
{
    OdbcFault fault;
    if (!OdbcConnect(link, connection, &fault)) {
        NotConnected(connection, fault, false, facts);
        return;
    }
    facts->push_back({true, "driver manager and driver: load"});
    facts->push_back({true, "connects: " + DbmsShown(link)});
    bool maria = link->Dialect == OdbcMariadb;
    bool names = TableFact(connection, link, ODBC_NAMES_TABLE, ODBC_PROBE_NAMES,
                           maria ? ODBC_CREATE_NAMES ODBC_MARIADB_TABLE : ODBC_CREATE_NAMES, NamesRights, facts);
    if (TableFact(connection, link, ODBC_SCHEMA_TABLE, ODBC_SELECT_SCHEMA,
                  maria ? ODBC_CREATE_SCHEMA ODBC_MARIADB_TABLE : ODBC_CREATE_SCHEMA, "SELECT, INSERT", facts)) {
        int32_t version = -1;
        bool read = Number(link, ODBC_SELECT_SCHEMA, nullptr, &version, &fault);
        OdbcRollback(link);
        if (!read)
            Refuted(connection, "schema version: not read (" + Said(fault) + ")", "read the schema version", fault,
                    facts);
        else if (version == ODBC_SCHEMA_VERSION)
            facts->push_back({true, "schema version: " + std::to_string(version)});
        else if (version == -1)
            facts->push_back({false, "schema version: not recorded yet (written on first use)"});
        else
            facts->push_back({false, "schema version: " + std::to_string(version) + ", this component knows " +
                                         std::to_string(ODBC_SCHEMA_VERSION)});
    }
    if (!names)
        return;
    ColumnFacts(link, facts);
    // Read, add, change and drop a row nobody else can name, then roll back.
    OdbcParams add;
    OdbcAddText(&add, ProbeName, 32);
    OdbcAddText(&add, ProbeName, 32);
    OdbcAddInt(&add, 0);
    OdbcAddText(&add, "h", 255);  // short: a column too narrow is its own fact
    OdbcAddText(&add, "", 1023);
    OdbcParams change;
    OdbcAddInt(&change, 1);
    OdbcAddNull(&change, true, 255);
    OdbcAddNull(&change, true, 1023);
    OdbcAddText(&change, ProbeName, 32);
    OdbcParams drop;
    OdbcAddText(&drop, ProbeName, 32);
    int32_t all = 0;
    bool read = Number(link, ODBC_COUNT_ALL, nullptr, &all, &fault);
    const char *right = "INSERT";
    bool changed = read && RunStatement(link, ODBC_INSERT, &add, &fault) &&
                   (right = "UPDATE", RunStatement(link, ODBC_MODIFY, &change, &fault)) &&
                   (right = "DELETE", RunStatement(link, ODBC_DELETE, &drop, &fault));
    OdbcRollback(link);
    if (!read) {
        Refuted(connection, "may read the names: no (" + Said(fault) + ")", "read the names", fault, facts);
    } else if (!changed) {
        std::string grant = RightsFault(fault) ? std::string("; a database administrator gives the right with: GRANT ") +
                                                     right + " ON " ODBC_NAMES_TABLE " TO " + Login(connection)
                                               : std::string();
        Refuted(connection, "may change the names: no (" + Said(fault) + ")" + grant,
                "change the names (in a transaction rolled back)", fault, facts);
    } else {
        facts->push_back({true, "may read and change the names (tried in a transaction that was rolled back)"});
        KeyFacts(link, facts);
    }
    if (read) {
        OdbcParams remote;
        OdbcAddInt(&remote, 1);
        int32_t remotes = 0;
        if (Number(link, ODBC_COUNT, &remote, &remotes, &fault))
            facts->push_back({true, "names: " + std::to_string(all) + " (" + std::to_string(all - remotes) +
                                        " local, " + std::to_string(remotes) + " remote)"});
        OdbcRollback(link);
    }
}

}  // namespace

void OdbcNamesFacts(const std::wstring &connection, StoreFacts *facts)
{
    facts->push_back({true, "store: database, " + OdbcNamesShown(connection)});
    std::string text = Utf8Of(connection), twice;
    if (OdbcRepeatedAttribute(text.data(), text.size(), &twice)) {
        facts->push_back({false, "connection string: " + OdbcRepeatedText(twice)});
        return;
    }
    std::string check;
    if (OdbcMemoRecallUnknownCommit(connection, &check))
        facts->push_back({false, "this command's change may have been made: its commit got no answer; check with " +
                                     check});
    // What a call of this command found a moment ago holds still: the
    // server is not asked, and waited for, a second time.
    OdbcFault memo;
    unsigned ago = 0;
    if (OdbcMemoRecall(connection, &memo, &ago)) {
        NotConnected(connection, memo, true, facts);
        return;
    }
    OdbcLink *link = OdbcLinkNew();
    // Found on a thread of their own: the facts of a server that stops
    // answering midway are those found before, and the wait.
    StoreFacts found;
    auto step = [&] {
        FactsOn(connection, link, &found);
        OdbcDisconnect(link);
    };
    const char *hung = "";
    bool atCommit = false;
    DWORD bound = OdbcBoundOf(connection);
    bool ended = OdbcWithinBound(&link, step, &hung, &atCommit);
    facts->insert(facts->end(), found.begin(), found.end());
    if (!ended) {
        OdbcFault fault;
        OdbcOwnFault("HYT01", ("no answer from the server within " + std::to_string(bound / 1000) + " s").c_str(),
                     hung, OdbcLinkLost, &fault);
        Refuted(connection, "the server answers: no (" + Said(fault) + ")", "no answer", fault, facts);
    }
    OdbcLinkDelete(link);
}
