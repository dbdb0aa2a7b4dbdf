#include "odbc_names.h"

#include <algorithm>
#include <string.h>

#include "dbnsample.h"
#include "odbc_bound.h"
#include "odbc_conn_parse.h"
#include "odbc_link.h"
#include "odbc_memo.h"
#include "odbc_sql.h"
#include "text.h"
#include "wide_text.h"

namespace {

// Everything an operation's code can answer besides 0 and its own
// statuses: a driver call failed, and the fault says why.
const uint32_t Failed = 0xffffffffu;
const int MaxAttempts = 5;          // of a deadlock's or a serialization failure's retries
const uint32_t LogError = 1;

OdbcLogFn LogTo;

}  // namespace

// An open database store: its connection string, as given, for the driver,
// and UTF-8, for reading its parts and for messages; its one connection,
// opened by the first call that needs it, kept between calls and used by
// one call at a time.
struct OdbcStore {
    std::wstring Connection;
    std::string Text;
    SRWLOCK Lock;
    OdbcLink *Link;
};

namespace {

typedef OdbcStore Context;

// The folded form is the key that lookups, deletes, renames and changes bind, so "Alpha" and
// "ALPHA" mean the same entry. The spelling as given is stored beside it.
std::string Folded(const std::string &name)
{
    std::string folded(name);
    for (char &c : folded)
        c = FoldLower(c);
    return folded;
}

// The connection string as every message shows it: its secrets masked.
// What the log says of the store is read from this too, never from the
// string as given, so no value can bring a secret along (a URI's password
// in Database=, say).
std::string Masked(const std::string &text)
{
    return OdbcMaskSecrets(text.data(), text.size());
}

// "server db7, port 5432, database names, user app": what the string names.
// A string that names none of these is shown masked whole.
std::string Where(const std::string &given)
{
    std::string connection = Masked(given), twice;
    if (OdbcRepeatedAttribute(connection.data(), connection.size(), &twice))
        return connection;
    static const struct {
        const char *Shown;
        const char *Keys[3];
    } parts[] = {
        {"DSN", {"dsn", nullptr, nullptr}},
        {"driver", {"driver", nullptr, nullptr}},
        {"server", {"server", "servername", "host"}},
        {"port", {"port", nullptr, nullptr}},
        {"database", {"database", "dbname", nullptr}},
        {"user", {"uid", "user", "username"}},
    };
    std::string out;
    for (const auto &part : parts) {
        for (const char *key : part.Keys) {
            std::string value;
            if (key != nullptr && OdbcAttribute(connection.data(), connection.size(), key, &value)) {
                out += (out.empty() ? "" : ", ") + std::string(part.Shown) + " " + value;
                break;
            }
        }
    }
    return out.empty() ? connection : out;
}

// The driver's own words, with the password taken out should it repeat it.
std::string Scrubbed(const std::string &message, const std::string &connection)
{
    // With the password "x9", "login x9 failed" becomes "login *** failed". Both spellings of the
    // key are tried, since the string may carry either.
    std::string text = message;
    for (const char *key : {"pwd", "password"}) {
        std::string secret;
        // An empty secret must be skipped: an empty search text matches at every position, and the
        // loop below would insert stars without end.
        if (!OdbcAttribute(connection.data(), connection.size(), key, &secret) || secret.empty())
            continue;
        // The search goes on three characters further, past the stars just written. A password of
        // "*" would otherwise match its own replacement for ever.
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    }
    return text;
}

void Log(Context &c, const std::string &text)
{
    OdbcLogFn log = LogTo;
    if (log != nullptr)
        log(LogError, AnsiForMessage(WideOfUtf8("database store (" + Where(c.Text) + "): " + text)).c_str());
}

void LogFault(Context &c, const char *what, const OdbcFault &fault, uint32_t status)
{
    Log(c, std::string(what) + ": SQLSTATE " + fault.State + ", native code " + std::to_string(fault.Native) + ": " +
               Scrubbed(fault.Message, c.Text) + "; statement: " + fault.Statement + "; " + OdbcStatusText(status));
}


// Runs a statement that returns nothing to read.
uint32_t Exec(OdbcLink *link, const char *sql, OdbcParams *params, SQLLEN *rows, OdbcFault *fault)
{
    OdbcStatement statement;
    if (!OdbcExecute(link, sql, params, &statement, fault))
        return Failed;
    return rows == nullptr || OdbcRowCount(&statement, rows, fault) ? 0 : Failed;
}

// Runs a query and hands each row to `row`.
template <typename Row>
uint32_t Query(OdbcLink *link, const char *sql, OdbcParams *params, const OdbcColumn *columns, size_t count,
               Row row, OdbcFault *fault)
{
    OdbcStatement statement;
    if (!OdbcExecute(link, sql, params, &statement, fault))
        return Failed;
    auto call = [](void *context, const OdbcCell *cells) { return (*(Row *)context)(cells); };
    return OdbcFetch(&statement, columns, count, call, &row, fault) ? 0 : Failed;
}

// Covers deadlocks and a busy database as well as lost links: faults that say nothing about the
// table being probed. EnsureTable and EnsureVersion hand them back as Failed so that Run can
// reopen or retry, instead of taking the table for missing.
bool LinkFault(const OdbcFault &fault)
{
    return fault.Outcome == OdbcLinkLost || fault.Outcome == OdbcUnreachable || fault.Outcome == OdbcRetry ||
           fault.Outcome == OdbcBusy;
}

// A table of the store: there and readable through `probe`, or created by
// `create` when missing and the user may. Two machines creating it at once
// both end up with it: the one that lost finds it made.
uint32_t EnsureTable(Context &c, const char *table, const char *probe, const char *create, OdbcFault *fault)
{
    if (Exec(c.Link, probe, nullptr, nullptr, fault) == 0) {
        OdbcRollback(c.Link);
        return 0;
    }
    OdbcRollback(c.Link);
    if (LinkFault(*fault))
        return Failed;
    if (OdbcTableListed(c.Link, table)) {
        // Made by another machine since the probe, or not the store's.
        if (Exec(c.Link, probe, nullptr, nullptr, fault) == 0) {
            OdbcRollback(c.Link);
            return 0;
        }
        OdbcRollback(c.Link);
        uint32_t status = Dbn_StatusDbnDatabaseRefused;
        LogFault(c, (std::string("table ") + table + " is there but does not read as the store's").c_str(), *fault,
                 status);
        return status;
    }
    if (Exec(c.Link, create, nullptr, nullptr, fault) == 0 && OdbcEnd(c.Link, true, fault))
        return 0;
    OdbcRollback(c.Link);
    OdbcFault created = *fault;
    if (Exec(c.Link, probe, nullptr, nullptr, fault) == 0) {
        OdbcRollback(c.Link);
        return 0;
    }
    OdbcRollback(c.Link);
    if (LinkFault(created))
        return *fault = created, Failed;
    uint32_t status = Dbn_StatusDbnDatabaseRefused;
    LogFault(c,
             (std::string("table ") + table + " is missing and could not be created; a database administrator " +
              "creates it with: " + create)
                 .c_str(),
             created, status);
    return status;
}

// The schema's version row: read, or written when the table is new.
uint32_t EnsureVersion(Context &c, OdbcFault *fault)
{
    static const OdbcColumn column = {false, 0};
    for (int pass = 0; pass < 2; ++pass) {
        int32_t version = -1;
        uint32_t s = Query(c.Link, ODBC_SELECT_SCHEMA, nullptr, &column, 1,
                           [&](const OdbcCell *cells) {
                               version = cells[0].Null ? -1 : cells[0].Int;
                               return false;
                           },
                           fault);
        OdbcRollback(c.Link);
        if (s != 0)
            return s;
        if (version == ODBC_SCHEMA_VERSION)
            return 0;
        if (version != -1) {
            Log(c, "table " ODBC_SCHEMA_TABLE " gives schema version " + std::to_string(version) +
                       "; this component knows version " + std::to_string(ODBC_SCHEMA_VERSION) + "; " +
                       OdbcStatusText(Dbn_StatusDbnDatabaseRefused));
            return Dbn_StatusDbnDatabaseRefused;
        }
        OdbcParams params;
        OdbcAddInt(&params, ODBC_SCHEMA_VERSION);
        // Another machine may write it first: then the second pass reads it.
        if (Exec(c.Link, ODBC_INSERT_SCHEMA, &params, nullptr, fault) == 0 && OdbcEnd(c.Link, true, fault))
            return 0;
        OdbcRollback(c.Link);
        if (LinkFault(*fault))
            return Failed;
    }
    uint32_t status = Dbn_StatusDbnDatabaseRefused;
    LogFault(c, "the schema version could not be written to table " ODBC_SCHEMA_TABLE, *fault, status);
    return status;
}

// The connection open on `connection` with the tables checked.
uint32_t Ready(Context &c, OdbcFault *fault)
{
    if (c.Link->Connected && c.Link->Connection != c.Connection)
        OdbcDisconnect(c.Link);
    if (!c.Link->Connected) {
        if (!OdbcConnect(c.Link, c.Connection, fault))
            return Failed;
        OdbcMemoReached(c.Connection);
    }
    if (c.Link->SchemaReady)
        return 0;
    bool maria = c.Link->Dialect == OdbcMariadb;
    uint32_t s = EnsureTable(c, ODBC_NAMES_TABLE, ODBC_PROBE_NAMES,
                             maria ? ODBC_CREATE_NAMES ODBC_MARIADB_TABLE : ODBC_CREATE_NAMES, fault);
    if (s == 0)
        s = EnsureTable(c, ODBC_SCHEMA_TABLE, ODBC_SELECT_SCHEMA,
                        maria ? ODBC_CREATE_SCHEMA ODBC_MARIADB_TABLE : ODBC_CREATE_SCHEMA, fault);
    if (s == 0)
        s = EnsureVersion(c, fault);
    c.Link->SchemaReady = s == 0;
    return s;
}

// What one attempt at a call came to.
struct Attempt {
    uint32_t Status;  // 0, a status of the operation's own, or Failed with the fault
    OdbcFault Fault;
    bool AtCommit;    // the fault ended the commit: whether it was made is unknown
    bool GivenUp;     // the server did not answer within the bound
};

// The fault of a driver call that outlasted the bound.
void NoAnswer(const char *call, DWORD boundMs, OdbcFault *fault)
{
    OdbcOwnFault("HYT01", ("no answer from the server within " + std::to_string(boundMs / 1000) +
                           " s; the connection was given up")
                              .c_str(),
                 call, OdbcLinkLost, fault);
}

// Runs `step` within the bound; false, with the fault, when it outlasted it.
template <typename Step> bool Bounded(Context &c, Step &step, OdbcFault *fault, bool *atCommit)
{
    const char *hung = "";
    bool commit = false;
    if (OdbcWithinBound(&c.Link, step, &hung, &commit))
        return true;
    NoAnswer(hung, OdbcBoundOf(c.Connection), fault);
    if (atCommit != nullptr)
        *atCommit = commit;
    return false;
}

// The link closed, waiting no longer than the bound for the server.
void CloseLink(Context &c)
{
    auto step = [&] { OdbcDisconnect(c.Link); };
    const char *hung = "";
    bool atCommit = false;
    OdbcWithinBound(&c.Link, step, &hung, &atCommit);
}

// One attempt: the link ready, `work` in one transaction, committed when
// it succeeded and `change` is set, all of it within the bound.
template <typename Work> Attempt TryOnce(Context &c, bool change, Work &work)
{
    Attempt a{0, OdbcFault(), false, false};
    auto step = [&] {
        a.Status = Ready(c, &a.Fault);
        if (a.Status == 0) {
            a.Status = work(&a.Fault);
            if (a.Status == 0 && change) {
                if (!OdbcEnd(c.Link, true, &a.Fault)) {
                    a.Status = Failed;
                    a.AtCommit = true;
                }
            } else {
                OdbcRollback(c.Link);
            }
        }
        // A driver that tells of a lost link in words of its own.
        if (a.Status == Failed && a.Fault.Outcome == OdbcRefused && OdbcLinkDead(c.Link))
            a.Fault.Outcome = OdbcLinkLost;
    };
    if (!Bounded(c, step, &a.Fault, &a.AtCommit)) {
        a.Status = Failed;
        a.GivenUp = true;
    }
    return a;
}

// What a look-up of a change answers besides 0 (the store is as asked) and
// a status (another's entry holds the name): the change is not there.
const uint32_t NotMade = 0xfffffffeu;

// A commit whose outcome is unknown, looked up on a new connection within
// one more bound (a server that restarts refuses for a moment, so the
// connect is tried again meanwhile). Made as asked: 0; another's entry:
// its status; not made: the fault's status, unless the server went silent
// in the commit, which it may still complete; not looked up: the fault's
// status, said to be a change that may have been made.
template <typename Asked>
uint32_t SettleCommit(Context &c, const char *what, const std::string &check, Asked &asked,
                      const Attempt &cut)
{
    CloseLink(c);
    uint32_t found = Failed;
    OdbcFault fault;
    auto step = [&] {
        DWORD start = GetTickCount();
        DWORD bound = OdbcBoundOf(c.Connection);
        for (;;) {
            if (Ready(c, &fault) == 0) {
                found = asked(&fault);
                OdbcRollback(c.Link);
                if (found != Failed)
                    return;
            }
            OdbcDisconnect(c.Link);
            if (GetTickCount() - start + 250 >= bound)
                return;
            Sleep(250);
        }
    };
    if (!Bounded(c, step, &fault, nullptr))
        found = Failed;
    if (found == 0 || (found != Failed && found != NotMade))
        return found;
    uint32_t status = OdbcOutcomeStatus(cut.Fault.Outcome);
    if (found == NotMade && !cut.GivenUp) {
        LogFault(c, (std::string(what) + " (not made: looked up after the link was lost at the commit)").c_str(),
                 cut.Fault, status);
    } else {
        LogFault(c, (std::string(what) + ": the commit's outcome is unknown, so the change may have been made; " +
                     "check with " + check)
                        .c_str(),
                 cut.Fault, status);
        OdbcMemoUnknownCommit(c.Connection, check);  // for the hint after the failure
    }
    return status;
}

// Runs `work` in one transaction, committed when it succeeds and `change`
// is set, and decides after each attempt: a link lost before the call is
// reopened once and the work done again; a commit whose outcome is unknown
// is looked up with `asked` (0, NotMade, a status or Failed) in the same
// call; deadlocks and serialization failures are retried within the bound.
// `check` is the command that shows whether a change was made.
template <typename Work, typename Asked>
uint32_t RunOperation(Context &c, const char *what, const std::string &check, bool change, Work work,
                      Asked asked)
{
    std::string twice;
    if (OdbcRepeatedAttribute(c.Text.data(), c.Text.size(), &twice)) {
        Log(c, OdbcRepeatedText(twice) + "; " + OdbcStatusText(Dbn_StatusDbnDatabaseRefused));
        return Dbn_StatusDbnDatabaseRefused;
    }
    DWORD start = GetTickCount();
    bool reopened = false;
    for (int attempt = 1;; ++attempt) {
        DWORD began = GetTickCount();
        bool wasOpen = c.Link->Connected && c.Link->Connection == c.Connection;
        Attempt a = TryOnce(c, change, work);
        if (a.Status != Failed)
            return a.Status;
        OdbcFault &fault = a.Fault;
        if (a.AtCommit && fault.Outcome == OdbcLinkLost)
            return SettleCommit(c, what, check, asked, a);
        if (fault.Outcome == OdbcLinkLost && wasOpen && !reopened && !a.GivenUp) {
            reopened = true;
            CloseLink(c);
            continue;
        }
        // A retry only when another attempt as long as this one still ends
        // within the bound.
        DWORD now = GetTickCount();
        if (fault.Outcome == OdbcRetry && attempt < MaxAttempts && (now - start) + (now - began) < c.Link->BoundMs) {
            Sleep(10u << attempt);
            continue;
        }
        if (fault.Outcome == OdbcNameExists)
            return Dbn_StatusDbnNameExists;  // a refusal the caller logs as its own
        if (fault.Outcome == OdbcLinkLost || fault.Outcome == OdbcUnreachable || fault.Outcome == OdbcNoDriver)
            CloseLink(c);
        if (fault.Outcome == OdbcMissingTable)
            c.Link->SchemaReady = false;  // made again on the next call, when the user may
        uint32_t status = OdbcOutcomeStatus(fault.Outcome);
        if (status == Dbn_StatusDbnStoreUnreachable && strcmp(fault.Statement, "SQLDriverConnect") == 0)
            OdbcMemoUnreachable(c.Connection, fault);  // for the hint and the doctor, which would wait again
        LogFault(c, what, fault, status);
        return status;
    }
}

template <typename Work> uint32_t Read(Context &c, const char *what, Work work)
{
    return RunOperation(c, what, "", false, work, [](OdbcFault *) { return 0u; });
}

uint32_t Locked(Context &c, uint32_t (*body)(void *), void *context)
{
    AcquireSRWLockExclusive(&c.Lock);
    uint32_t status = body(context);
    ReleaseSRWLockExclusive(&c.Lock);
    return status;
}

template <typename Body> uint32_t UnderLock(Context &c, Body body)
{
    return Locked(c, [](void *b) { return (*(Body *)b)(); }, &body);
}

// The order is fixed: TakeEntry reads the cells by these positions, so every query that uses this
// array must select name, location, host and info in this order.
const OdbcColumn EntryColumns[] = {{true, DBN_NAME_MAX}, {false, 0}, {true, DBN_HOST_MAX}, {true, DBN_INFO_MAX}};

// A row as the store reads it: a row a person put there by hand that
// breaks the store's rules is not taken for a name.
bool TakeEntry(const OdbcCell *cells, StoreEntry *entry)
{
    for (int i = 0; i < 4; ++i) {
        if (cells[i].Null || cells[i].Bad)
            return false;
    }
    entry->Name = cells[0].Text;
    entry->Location = cells[1].Int;
    entry->Host = cells[2].Text;
    entry->Info = cells[3].Text;
    return ValidStoreName(entry->Name.c_str()) &&
           (entry->Location == DBN_LOCAL || entry->Location == DBN_REMOTE) &&
           ValidText(entry->Host.data(), entry->Host.size(), DBN_HOST_MAX) &&
           ValidText(entry->Info.data(), entry->Info.size(), DBN_INFO_MAX);
}

uint32_t BadRow(Context &c, const std::string &name)
{
    Log(c, "a row of table " ODBC_NAMES_TABLE " is not a valid entry (name " + name +
               "): a name of 1 to 32 letters, digits or _ - . $, location 0 or 1, texts of the code page without "
               "control characters; " +
               OdbcStatusText(Dbn_StatusDbnStoreCorrupt));
    return Dbn_StatusDbnStoreCorrupt;
}

// The entry of `name` in the open transaction: 0, 8204, 8207 or Failed.
uint32_t LookUp(Context &c, const char *name, StoreEntry *entry, OdbcFault *fault)
{
    OdbcParams params;
    if (!OdbcAddText(&params, Folded(name), DBN_NAME_MAX))
        return Dbn_StatusDbnBadName;
    bool found = false, valid = true;
    uint32_t s = Query(c.Link, ODBC_SELECT_ONE, &params, EntryColumns, 4,
                       [&](const OdbcCell *cells) {
                           found = true;
                           valid = TakeEntry(cells, entry);
                           return false;
                       },
                       fault);
    if (s != 0)
        return s;
    if (!found)
        return Dbn_StatusDbnNotFound;
    return valid ? 0 : BadRow(c, name);
}

bool EntryParams(const StoreEntry &e, OdbcParams *params);

// Rows of one insert of many: one statement and one round trip for each
// block, every value still a parameter (500 of them, within every tested
// driver's limit).
const size_t RowsPerInsert = 100;

// The insert of `rows` rows; its texts live as long as the process, as a
// fault's statement must.
const char *InsertOfRows(size_t rows)
{
    static std::string texts[RowsPerInsert + 1];
    std::string &text = texts[rows];
    if (text.empty()) {
        text = ODBC_INSERT;
        for (size_t i = 1; i < rows; ++i)
            text += ", (?, ?, ?, ?, ?)";
    }
    return text.c_str();
}

// The parameters of `rows` entries from `at`, one after another.
void BlockParams(const StoreEntries &entries, size_t at, size_t rows, OdbcParams *params)
{
    OdbcParams row;
    params->Items.clear();
    for (size_t i = at; i < at + rows; ++i) {
        EntryParams(entries[i], &row);
        for (OdbcParams::Item &item : row.Items)
            params->Items.push_back(std::move(item));
    }
}

// PostgreSQL's rows of one insert: five parameters whatever the rows, so
// the driver's work per parameter is paid five times, not five per row.
const size_t RowsPerArrayInsert = 10000;

// A text as an element of an array literal: quoted, its quotes and
// backslashes escaped (the only characters special inside the quotes).
void AppendElement(std::wstring *literal, const std::wstring &text)
{
    literal->push_back(L'"');
    for (wchar_t ch : text) {
        if (ch == L'"' || ch == L'\\')
            literal->push_back(L'\\');
        literal->push_back(ch);
    }
    literal->push_back(L'"');
}

// Entries from `at` into PostgreSQL array literals, one per column.
void ArrayParams(const StoreEntries &entries, size_t at, size_t rows, OdbcParams *params)
{
    std::wstring columns[5];
    for (std::wstring &column : columns)
        column = L"{";
    OdbcParams row;
    for (size_t i = at; i < at + rows; ++i) {
        EntryParams(entries[i], &row);
        for (size_t k = 0; k < 5; ++k) {
            if (i > at)
                columns[k].push_back(L',');
            if (row.Items[k].Text)
                AppendElement(&columns[k], row.Items[k].Wide);
            else
                columns[k] += std::to_wstring(row.Items[k].Int);
        }
    }
    params->Items.clear();
    for (std::wstring &column : columns) {
        column.push_back(L'}');
        OdbcParams::Item item;
        item.Text = true;
        item.Int = 0;
        item.Indicator = (SQLLEN)(column.size() * sizeof(wchar_t));
        item.Size = column.size();
        item.Wide = std::move(column);
        params->Items.push_back(std::move(item));
    }
}

// Every entry inserted in the open transaction, a block of rows at a time:
// on PostgreSQL as arrays, elsewhere as rows of values. The blocks of full size share one statement, prepared and bound once:
// each block's values are written into the bound texts in place (room for
// the longest was made before the binding, so they never move).
uint32_t InsertAll(Context &c, const StoreEntries &entries, OdbcFault *fault)
{
    if (c.Link->Dialect == OdbcPostgres) {
        OdbcParams params;
        for (size_t at = 0; at < entries.size(); at += RowsPerArrayInsert) {
            ArrayParams(entries, at, std::min(RowsPerArrayInsert, entries.size() - at), &params);
            if (Exec(c.Link, ODBC_PG_INSERT_ARRAYS, &params, nullptr, fault) != 0)
                return Failed;
        }
        return 0;
    }
    size_t blocks = entries.size() / RowsPerInsert, tail = entries.size() % RowsPerInsert;
    if (blocks > 0) {
        OdbcParams bound, next;
        BlockParams(entries, 0, RowsPerInsert, &bound);
        for (OdbcParams::Item &item : bound.Items)
            item.Wide.reserve(item.Size * 2 + 1);
        OdbcStatement insert;
        if (!OdbcPrepare(c.Link, InsertOfRows(RowsPerInsert), &insert, fault))
            return Failed;
        bool ok = OdbcBind(&insert, &bound, fault);
        for (size_t b = 0; ok && b < blocks; ++b) {
            if (b > 0) {
                BlockParams(entries, b * RowsPerInsert, RowsPerInsert, &next);
                for (size_t i = 0; i < bound.Items.size(); ++i) {
                    bound.Items[i].Wide.assign(next.Items[i].Wide);
                    bound.Items[i].Int = next.Items[i].Int;
                    bound.Items[i].Indicator = next.Items[i].Indicator;
                }
            }
            ok = OdbcRun(&insert, fault);
        }
        if (!ok)
            return Failed;
    }
    if (tail == 0)
        return 0;
    OdbcParams params;
    BlockParams(entries, blocks * RowsPerInsert, tail, &params);
    return Exec(c.Link, InsertOfRows(tail), &params, nullptr, fault);
}

// What a user runs to see whether a change of `name` was made.
std::string CheckWith(const std::string &name)
{
    return "dbnames info " + name;
}

bool SameEntry(const StoreEntry &a, const StoreEntry &b)
{
    // Compares exactly, letter case of the name included: an entry "ABC" does not pass for the
    // "Abc" that was asked for.
    return a.Name == b.Name && a.Location == b.Location && a.Host == b.Host && a.Info == b.Info;
}

// The parameters of an insert; false when a text is not of the code page.
bool EntryParams(const StoreEntry &e, OdbcParams *params)
{
    // Emptied first so that one object can serve a whole loop of inserts. The order is that of the
    // insert's parameters: folded name, name, location, host, info.
    params->Items.clear();
    if (!OdbcAddText(params, Folded(e.Name), DBN_NAME_MAX) || !OdbcAddText(params, e.Name, DBN_NAME_MAX))
        return false;
    OdbcAddInt(params, e.Location);
    return OdbcAddText(params, e.Host, DBN_HOST_MAX) && OdbcAddText(params, e.Info, DBN_INFO_MAX);
}

}  // namespace

void OdbcNamesLogTo(OdbcLogFn log)
{
    // A null function turns the logging off.
    LogTo = log;
}

void OdbcNamesLogFault(const std::wstring &connection, const std::string &what, const OdbcFault &fault,
                       uint32_t status)
{
    Context c{connection, Utf8Of(connection), SRWLOCK_INIT, nullptr};
    LogFault(c, what.c_str(), fault, status);
}

std::string OdbcNamesShown(const std::wstring &connection)
{
    return "odbc:" + Masked(Utf8Of(connection));
}

std::string OdbcNamesShownAnsi(const std::wstring &connection)
{
    return AnsiForMessage(WideOfUtf8(OdbcNamesShown(connection)));
}

namespace {

uint32_t List(NameStore *store, int32_t location, StoreEntries *entries)
{
    Context &c = *(Context *)store->State;
    return UnderLock(c, [&] {
        return Read(c, "read the names", [&](OdbcFault *fault) {
            entries->clear();
            std::string bad;
            OdbcParams params;
            if (location != StoreAnyLocation)
                OdbcAddInt(&params, location);
            uint32_t s = Query(c.Link, location == StoreAnyLocation ? ODBC_SELECT_ALL : ODBC_SELECT_AT, &params,
                               EntryColumns, 4,
                               [&](const OdbcCell *cells) {
                                   StoreEntry e;
                                   if (!TakeEntry(cells, &e)) {
                                       bad = cells[0].Text;
                                       return false;
                                   }
                                   entries->push_back(std::move(e));
                                   return true;
                               },
                               fault);
            if (s == 0 && !bad.empty())
                return BadRow(c, bad);
            std::sort(entries->begin(), entries->end(),
                      StoreFoldedLess);
            // A table made by hand without the unique key may hold a name
            // twice: never shown as two names, nor merged into one.
            for (size_t i = 1; s == 0 && i < entries->size(); ++i) {
                if (!StoreFoldedLess((*entries)[i - 1], (*entries)[i])) {
                    Log(c, "name " + Folded((*entries)[i].Name) + " is held by more than one row of table " ODBC_NAMES_TABLE
                           ", which has no unique key on column folded; " +
                               OdbcStatusText(Dbn_StatusDbnStoreCorrupt));
                    return (uint32_t)Dbn_StatusDbnStoreCorrupt;
                }
            }
            return s;
        });
    });
}

uint32_t Lookup(NameStore *store, const char *name, StoreEntry *entry)
{
    Context &c = *(Context *)store->State;
    return UnderLock(c, [&] { return Read(c, "look up a name", [&](OdbcFault *f) { return LookUp(c, name, entry, f); }); });
}

uint32_t Count(NameStore *store, int32_t location, int32_t *count)
{
    Context &c = *(Context *)store->State;
    static const OdbcColumn column = {false, 0};
    return UnderLock(c, [&] {
        return Read(c, "count the names", [&](OdbcFault *fault) {
            OdbcParams params;
            if (location != StoreAnyLocation)
                OdbcAddInt(&params, location);
            *count = 0;
            return Query(c.Link, location == StoreAnyLocation ? ODBC_COUNT_ALL : ODBC_COUNT, &params, &column, 1,
                         [&](const OdbcCell *cells) {
                             *count = cells[0].Int;
                             return false;
                         },
                         fault);
        });
    });
}

uint32_t Add(NameStore *store, const StoreEntry &entry)
{
    Context &c = *(Context *)store->State;
    OdbcParams params;
    if (!EntryParams(entry, &params))
        return Dbn_StatusDbnBadText;
    return UnderLock(c, [&] {
        return RunOperation(
            c, "add a name", CheckWith(entry.Name), true,
            [&](OdbcFault *fault) { return Exec(c.Link, ODBC_INSERT, &params, nullptr, fault); },
            [&](OdbcFault *fault) {
                StoreEntry now;
                uint32_t s = LookUp(c, entry.Name.c_str(), &now, fault);
                if (s == 0)
                    return SameEntry(now, entry) ? 0u : (uint32_t)Dbn_StatusDbnNameExists;
                return s == Dbn_StatusDbnNotFound ? NotMade : Failed;
            });
    });
}

uint32_t Drop(NameStore *store, const char *name, StoreEntry *dropped)
{
    Context &c = *(Context *)store->State;
    return UnderLock(c, [&] {
        return RunOperation(
            c, "drop a name", CheckWith(name), true,
            [&](OdbcFault *fault) {
                uint32_t s = LookUp(c, name, dropped, fault);
                if (s != 0)
                    return s;
                OdbcParams params;
                OdbcAddText(&params, Folded(name), DBN_NAME_MAX);
                SQLLEN rows = 0;
                s = Exec(c.Link, ODBC_DELETE, &params, &rows, fault);
                return s == 0 && rows == 0 ? (uint32_t)Dbn_StatusDbnNotFound : s;
            },
            [&](OdbcFault *fault) {
                StoreEntry now;
                uint32_t s = LookUp(c, name, &now, fault);
                return s == Dbn_StatusDbnNotFound ? 0u : s == 0 ? NotMade : Failed;
            });
    });
}

uint32_t Rename(NameStore *store, const char *oldName, const char *newName)
{
    Context &c = *(Context *)store->State;
    OdbcParams params;
    if (!OdbcAddText(&params, Folded(newName), DBN_NAME_MAX) || !OdbcAddText(&params, newName, DBN_NAME_MAX) ||
        !OdbcAddText(&params, Folded(oldName), DBN_NAME_MAX))
        return Dbn_StatusDbnBadName;
    bool sameFold = Folded(oldName) == Folded(newName);
    return UnderLock(c, [&] {
        return RunOperation(
            c, "rename a name", CheckWith(newName), true,
            [&](OdbcFault *fault) {
                SQLLEN rows = 0;
                uint32_t s = Exec(c.Link, ODBC_RENAME, &params, &rows, fault);
                return s == 0 && rows == 0 ? (uint32_t)Dbn_StatusDbnNotFound : s;
            },
            [&](OdbcFault *fault) {
                StoreEntry now, old;
                uint32_t o = sameFold ? (uint32_t)Dbn_StatusDbnNotFound : LookUp(c, oldName, &old, fault);
                uint32_t n = o == 0 || o == Dbn_StatusDbnNotFound ? LookUp(c, newName, &now, fault) : o;
                if (n != 0 && n != Dbn_StatusDbnNotFound)
                    return Failed;
                return o == Dbn_StatusDbnNotFound && n == 0 && now.Name == newName ? 0u : NotMade;
            });
    });
}

uint32_t Modify(NameStore *store, const char *name, const StoreChange &change,
                         StoreEntry *changed)
{
    Context &c = *(Context *)store->State;
    const std::string *host = change.SetHost ? &change.Host : nullptr;
    const std::string *info = change.SetInfo ? &change.Info : nullptr;
    int32_t location = change.Location;
    OdbcParams params;
    if (location == DBN_KEEP)
        OdbcAddNull(&params, false, 0);
    else
        OdbcAddInt(&params, location);
    bool texts = true;
    if (host == nullptr)
        OdbcAddNull(&params, true, DBN_HOST_MAX);
    else
        texts = OdbcAddText(&params, *host, DBN_HOST_MAX);
    if (info == nullptr)
        OdbcAddNull(&params, true, DBN_INFO_MAX);
    else
        texts = texts && OdbcAddText(&params, *info, DBN_INFO_MAX);
    if (!texts)
        return Dbn_StatusDbnBadText;
    OdbcAddText(&params, Folded(name), DBN_NAME_MAX);
    auto asAsked = [&](const StoreEntry &now) {
        return (host == nullptr || now.Host == *host) && (info == nullptr || now.Info == *info) &&
               (location == DBN_KEEP || now.Location == location);
    };
    return UnderLock(c, [&] {
        return RunOperation(
            c, "change a name", CheckWith(name), true,
            [&](OdbcFault *fault) {
                SQLLEN rows = 0;
                uint32_t s = Exec(c.Link, ODBC_MODIFY, &params, &rows, fault);
                if (s == 0 && rows == 0)
                    return (uint32_t)Dbn_StatusDbnNotFound;
                return s == 0 ? LookUp(c, name, changed, fault) : s;
            },
            [&](OdbcFault *fault) {
                uint32_t s = LookUp(c, name, changed, fault);
                if (s != 0 && s != Dbn_StatusDbnNotFound)
                    return Failed;
                return s == 0 && asAsked(*changed) ? 0u : NotMade;
            });
    });
}

uint32_t AddAll(NameStore *store, const StoreEntries &entries,
                         std::vector<std::string> *conflicts)
{
    Context &c = *(Context *)store->State;
    static const OdbcColumn column = {true, DBN_NAME_MAX};
    OdbcParams check;
    for (const StoreEntry &e : entries) {
        if (!EntryParams(e, &check))
            return Dbn_StatusDbnBadText;
    }
    return UnderLock(c, [&] {
        return RunOperation(
            c, "add names", CheckWith(entries.empty() ? std::string() : entries.front().Name), true,
            [&](OdbcFault *fault) {
                // The names there now, then every given name against them
                // and against the others given.
                conflicts->clear();
                std::vector<std::string> taken;
                uint32_t s = Query(c.Link, ODBC_SELECT_FOLDED, nullptr, &column, 1,
                                   [&](const OdbcCell *cells) {
                                       taken.push_back(cells[0].Text);
                                       return true;
                                   },
                                   fault);
                if (s != 0)
                    return s;
                std::vector<std::string> given;
                for (const StoreEntry &e : entries)
                    given.push_back(Folded(e.Name));
                std::vector<std::string> sorted = given;
                std::sort(sorted.begin(), sorted.end());
                std::sort(taken.begin(), taken.end());
                for (size_t i = 0; i < entries.size(); ++i) {
                    bool twice = std::upper_bound(sorted.begin(), sorted.end(), given[i]) -
                                     std::lower_bound(sorted.begin(), sorted.end(), given[i]) > 1;
                    if (twice || std::binary_search(taken.begin(), taken.end(), given[i]))
                        conflicts->push_back(entries[i].Name);
                }
                if (!conflicts->empty())
                    return (uint32_t)Dbn_StatusDbnNameExists;
                uint32_t s2 = InsertAll(c, entries, fault);
                // A name added meanwhile by another: look again.
                if (s2 == Failed && fault->Outcome == OdbcNameExists)
                    fault->Outcome = OdbcRetry;
                return s2;
            },
            [&](OdbcFault *fault) {
                for (const StoreEntry &e : entries) {
                    StoreEntry now;
                    uint32_t s = LookUp(c, e.Name.c_str(), &now, fault);
                    if (s != 0 && s != Dbn_StatusDbnNotFound)
                        return Failed;
                    if (s != 0 || !SameEntry(now, e))
                        return NotMade;
                }
                return 0u;
            });
    });
}

const size_t PrefixLength = 5;  // "odbc:"

uint32_t Open(NameStore *store)
{
    std::wstring connection = store->Setting.substr(PrefixLength);
    store->State = new Context{connection, Utf8Of(connection), SRWLOCK_INIT, OdbcLinkNew()};
    store->Shown = OdbcNamesShown(connection);
    return 0;
}

void Close(NameStore *store)
{
    Context *c = (Context *)store->State;
    AcquireSRWLockExclusive(&c->Lock);
    CloseLink(*c);
    ReleaseSRWLockExclusive(&c->Lock);
    OdbcLinkDelete(c->Link);
    delete c;
    store->State = nullptr;
}

void Facts(NameStore *store, StoreFacts *facts)
{
    OdbcNamesFacts(((Context *)store->State)->Connection, facts);
}

uint32_t Where(NameStore *store, std::string *text)
{
    *text = OdbcNamesShownAnsi(((Context *)store->State)->Connection);
    return 0;
}

}  // namespace

extern const StoreKind OdbcStoreKind = {"odbc", "odbc:", Open, Close, List, Lookup, Count, Add, Drop, Rename, Modify,
                                        AddAll, Facts, Where};
