#include "odbc_link.h"

#include <string.h>

#include "odbc_bound.h"
#include "odbc_conn_parse.h"
#include "odbc_sql.h"
#include "text.h"
#include "wide_text.h"

namespace {

const SQLULEN FetchBlock = 256;  // rows fetched in one call

bool Ok(SQLRETURN r)
{
    return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO;
}

// A fetched text in the ANSI code page; ASCII, most texts, is copied as it
// is, since every code page holds it unchanged.
bool Narrow(const wchar_t *wide, size_t length, std::string *text)
{
    text->resize(length);
    for (size_t i = 0; i < length; ++i) {
        if (wide[i] >= 0x80)
            return AnsiOf(std::wstring(wide, length), text);
        (*text)[i] = (char)wide[i];
    }
    return true;
}

// A driver call that may wait for the server, under the link's bound.
template <typename Call> SQLRETURN Waited(OdbcLink *link, const char *name, Call call, bool atCommit = false)
{
    OdbcEnterDriver(link, link->BoundMs, name, atCommit);
    SQLRETURN r = call();
    OdbcLeaveDriver(link);
    return r;
}

// The server's own bound on a statement, a second short of ours.
SQLULEN ServerBoundS(const OdbcLink *link)
{
    return link->BoundMs / 1000 > 1 ? link->BoundMs / 1000 - 1 : 1;
}

}  // namespace

OdbcHandle &OdbcHandle::operator=(OdbcHandle &&other)
{
    if (this != &other) {
        Reset();
        Type = other.Type;
        Handle = other.Handle;
        Link = other.Link;
        other.Handle = SQL_NULL_HANDLE;
    }
    return *this;
}

bool OdbcHandle::Allocate(SQLHANDLE parent, OdbcLink *link)
{
    Reset();
    Link = link;
    if (Ok(SQLAllocHandle(Type, parent, &Handle)))
        return true;
    Handle = SQL_NULL_HANDLE;
    return false;
}

void OdbcHandle::Reset()
{
    if (Handle == SQL_NULL_HANDLE)
        return;
    SQLHANDLE handle = Handle;
    Handle = SQL_NULL_HANDLE;
    if (Link != nullptr)
        Waited(Link, "SQLFreeHandle", [&] { return SQLFreeHandle(Type, handle); });
    else
        SQLFreeHandle(Type, handle);
}

DWORD OdbcBoundOf(const std::wstring &connection)
{
    std::string text = Utf8Of(connection), value;
    if (!OdbcAttribute(text.data(), text.size(), ODBC_BOUND_KEY, &value) || value.empty() || value.size() > 3)
        return OdbcBoundDefaultS * 1000;
    uint32_t seconds = 0;
    for (char ch : value) {
        if (ch < '0' || ch > '9')
            return OdbcBoundDefaultS * 1000;
        seconds = seconds * 10 + (uint32_t)(ch - '0');
    }
    return seconds >= 1 && seconds <= OdbcBoundMaxS ? seconds * 1000 : OdbcBoundDefaultS * 1000;
}

OdbcLink *OdbcLinkNew()
{
    OdbcLink *link = new OdbcLink();
    link->Watch = nullptr;
    OdbcLinkInit(link);
    return link;
}

void OdbcLinkDelete(OdbcLink *link)
{
    if (link == nullptr)
        return;
    OdbcDisconnect(link);
    delete link;
}

// Reads the handle's first diagnostic record into a fault. It has to come right after the failed
// call, while the handle is still allocated; `statement` names the SQL or the ODBC step that
// failed.
void OdbcTakeFault(SQLSMALLINT type, SQLHANDLE handle, OdbcDialect dialect, const char *statement,
                   OdbcFault *fault)
{
    SQLWCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLWCHAR message[1024];
    SQLSMALLINT length = 0;
    fault->Statement = statement;
    SQLRETURN r = SQLGetDiagRecW(type, handle, 1, state, &native, message, 1024, &length);
    if (!Ok(r)) {
        // A driver that failed without saying why.
        OdbcOwnFault("HY000", "the driver gave no diagnostic", statement, OdbcRefused, fault);
        return;
    }
    for (int i = 0; i < 5; ++i)
        fault->State[i] = state[i] < 0x80 ? (char)state[i] : '?';
    fault->State[5] = '\0';
    fault->Native = native;
    size_t n = 0;
    // The terminator is looked for instead of using `length`, which counts the full message even
    // when the buffer holds only its first 1023 units.
    while (n < 1023 && message[n] != 0)
        ++n;
    fault->Message = Utf8Of(std::wstring((const wchar_t *)message, n));
    // One line for the event log: line ends inside the driver's text become
    // spaces, trailing ones go.
    for (char &c : fault->Message) {
        if ((unsigned char)c < 0x20)
            c = ' ';
    }
    while (!fault->Message.empty() && (fault->Message.back() == ' ' || fault->Message.back() == ';'))
        fault->Message.pop_back();
    fault->Outcome = OdbcClassify(dialect, fault->State, native);
}

void OdbcOwnFault(const char *state, const char *message, const char *statement, OdbcOutcome outcome,
                  OdbcFault *fault)
{
    strncpy(fault->State, state, sizeof fault->State - 1);
    fault->State[5] = '\0';
    fault->Native = 0;
    fault->Message = message;
    fault->Statement = statement;
    fault->Outcome = outcome;
}

void OdbcLinkInit(OdbcLink *link)
{
    link->Dbc.Reset();
    link->Env.Reset();
    link->Connected = false;
    link->SchemaReady = false;
    link->Dialect = OdbcAnyDriver;
    link->Connection.clear();
    link->Dbms.clear();
    link->BoundMs = OdbcBoundDefaultS * 1000;
}

void OdbcDisconnect(OdbcLink *link)
{
    // The handles go in OdbcLinkInit, once the driver has let go of the
    // connection.
    if (link->Dbc && link->Connected) {
        Waited(link, "ROLLBACK", [&] { return SQLEndTran(SQL_HANDLE_DBC, link->Dbc.Get(), SQL_ROLLBACK); });
        Waited(link, "SQLDisconnect", [&] { return SQLDisconnect(link->Dbc.Get()); });
    }
    OdbcLinkInit(link);
}

namespace {

bool Open(OdbcLink *link, const std::wstring &connection, OdbcFault *fault)
{
    OdbcDisconnect(link);
    const char *step = "SQLAllocHandle";
    // The handles are the link's from the start: a link given up on in
    // the driver is freed, handles and all, by the thread that waits there.
    if (!link->Env.Allocate(SQL_NULL_HANDLE)) {
        OdbcOwnFault("IM004", "the ODBC driver manager could not start", step, OdbcNoDriver, fault);
        return false;
    }
    if (!Ok(SQLSetEnvAttr(link->Env.Get(), SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0)) ||
        !link->Dbc.Allocate(link->Env.Get())) {
        OdbcTakeFault(SQL_HANDLE_ENV, link->Env.Get(), OdbcAnyDriver, step, fault);
        OdbcDisconnect(link);
        return false;
    }
    link->BoundMs = OdbcBoundOf(connection);
    // The driver's own login time-out a second past the bound: the bound
    // answers first, the same way whatever the driver; the driver's is for
    // a step that could not have a thread of its own.
    SQLUINTEGER seconds = link->BoundMs / 1000 + 1;
    SQLSetConnectAttr(link->Dbc.Get(), SQL_ATTR_LOGIN_TIMEOUT, (SQLPOINTER)(uintptr_t)seconds, 0);
    SQLSetConnectAttr(link->Dbc.Get(), SQL_ATTR_CONNECTION_TIMEOUT, (SQLPOINTER)(uintptr_t)seconds, 0);
    // Wide: the setting is used as it is, whatever the code page.
    SQLWCHAR out[1024];
    SQLSMALLINT outLength = 0;
    step = "SQLDriverConnect";
    SQLRETURN r = Waited(link, step, [&] {
        return SQLDriverConnectW(link->Dbc.Get(), nullptr, (SQLWCHAR *)connection.c_str(), SQL_NTS, out, 1024, &outLength,
                                 SQL_DRIVER_NOPROMPT);
    });
    SecureZeroMemory(out, sizeof out);  // the completed string holds the password too
    if (!Ok(r)) {
        OdbcTakeFault(SQL_HANDLE_DBC, link->Dbc.Get(), OdbcAnyDriver, step, fault);
        // Whatever a driver says of a failed connection, the server was not
        // reached for this store; only a driver that is not there differs.
        if (fault->Outcome != OdbcNoDriver)
            fault->Outcome = OdbcUnreachable;
        OdbcDisconnect(link);
        return false;
    }
    link->Connected = true;
    link->Connection = connection;
    char name[128] = {0}, version[128] = {0};
    SQLSMALLINT n = 0;
    Waited(link, "SQLGetInfo", [&] { return SQLGetInfo(link->Dbc.Get(), SQL_DBMS_NAME, name, sizeof name, &n); });
    Waited(link, "SQLGetInfo", [&] { return SQLGetInfo(link->Dbc.Get(), SQL_DBMS_VER, version, sizeof version, &n); });
    link->Dialect = OdbcDialectOf(name);
    link->Dbms = std::string(name) + " " + version;
    step = "SQLSetConnectAttr(SQL_ATTR_AUTOCOMMIT)";
    if (!Ok(Waited(link, step, [&] {
            return SQLSetConnectAttr(link->Dbc.Get(), SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
        }))) {
        OdbcTakeFault(SQL_HANDLE_DBC, link->Dbc.Get(), link->Dialect, step, fault);
        OdbcDisconnect(link);
        return false;
    }
    return true;
}

}  // namespace

bool OdbcConnect(OdbcLink *link, const std::wstring &connection, OdbcFault *fault)
{
    if (!Open(link, connection, fault))
        return false;
    // The SQLite driver waits for another writer's lock as long as its
    // Timeout attribute says, 100 s unless the string names one, and takes
    // no query time-out: it is opened again with a bound of ours.
    if (link->Dialect == OdbcMariadb) {
        OdbcParams params;
        OdbcAddInt(&params, (int32_t)ServerBoundS(link));
        bool set;
        {
            OdbcStatement statement;
            set = OdbcExecute(link, ODBC_MARIADB_LOCK_WAIT, &params, &statement, fault);
        }
        if (!set) {
            OdbcDisconnect(link);
            return false;
        }
        OdbcRollback(link);
        return true;
    }
    std::string text = Utf8Of(connection);
    std::string timeout;
    if (link->Dialect != OdbcSqlite || OdbcAttribute(text.data(), text.size(), "timeout", &timeout))
        return true;
    std::wstring bounded = connection;
    if (!bounded.empty() && bounded.back() != L';')
        bounded += L';';
    std::string attribute = "Timeout=" + std::to_string(link->BoundMs / OdbcSqliteBusyShare) + ";";
    bounded.append(attribute.begin(), attribute.end());
    if (!Open(link, bounded, fault))
        return false;
    link->Connection = connection;  // the setting it stands for
    return true;
}

bool OdbcEnd(OdbcLink *link, bool commit, OdbcFault *fault)
{
    const char *what = commit ? "COMMIT" : "ROLLBACK";
    if (Ok(Waited(link, what, [&] { return SQLEndTran(SQL_HANDLE_DBC, link->Dbc.Get(), commit ? SQL_COMMIT : SQL_ROLLBACK); },
                  commit)))
        return true;
    OdbcTakeFault(SQL_HANDLE_DBC, link->Dbc.Get(), link->Dialect, commit ? "COMMIT" : "ROLLBACK", fault);
    return false;
}

// For paths that already hold a fault to report: a failure of the rollback goes into a local one
// and leaves theirs alone.
void OdbcRollback(OdbcLink *link)
{
    OdbcFault ignored;
    OdbcEnd(link, false, &ignored);
}

bool OdbcAddText(OdbcParams *params, const std::string &ansi, size_t maxChars)
{
    OdbcParams::Item item;
    item.Text = true;
    item.Int = 0;
    if (!WideOfAnsi(ansi.c_str(), &item.Wide))
        return false;
    // Bytes without the terminator: "localhost" has 9 units, so 18. Size stays the column's width,
    // not this text's length, so the declared type is the same for every value.
    item.Indicator = (SQLLEN)(item.Wide.size() * sizeof(wchar_t));
    item.Size = maxChars;
    params->Items.push_back(std::move(item));
    return true;
}

void OdbcAddInt(OdbcParams *params, int32_t value)
{
    OdbcParams::Item item;
    item.Text = false;
    item.Int = value;
    item.Indicator = 0;
    item.Size = 0;
    params->Items.push_back(std::move(item));
}

void OdbcAddNull(OdbcParams *params, bool text, size_t maxChars)
{
    OdbcParams::Item item;
    item.Text = text;
    item.Int = 0;
    item.Indicator = SQL_NULL_DATA;
    item.Size = text ? maxChars : 0;
    params->Items.push_back(std::move(item));
}

bool OdbcPrepare(OdbcLink *link, const char *sql, OdbcStatement *statement, OdbcFault *fault)
{
    // Made here and handed over when prepared: a failed one goes as this ends.
    OdbcStatement made;
    made.Sql = sql;
    made.Link = link;
    if (!made.Handle.Allocate(link->Dbc.Get(), link)) {
        OdbcTakeFault(SQL_HANDLE_DBC, link->Dbc.Get(), link->Dialect, sql, fault);
        return false;
    }
    SQLHSTMT h = made.Handle.Get();
    SQLSetStmtAttr(h, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)(uintptr_t)ServerBoundS(link), 0);
    if (!Ok(Waited(link, sql, [&] { return SQLPrepare(h, (SQLCHAR *)sql, SQL_NTS); }))) {
        OdbcTakeFault(SQL_HANDLE_STMT, h, link->Dialect, sql, fault);
        return false;
    }
    *statement = std::move(made);
    return true;
}

bool OdbcBind(OdbcStatement *statement, OdbcParams *params, OdbcFault *fault)
{
    for (size_t i = 0; i < params->Items.size(); ++i) {
        OdbcParams::Item &item = params->Items[i];
        SQLPOINTER data = item.Text ? (SQLPOINTER)item.Wide.c_str() : (SQLPOINTER)&item.Int;
        SQLRETURN r = SQLBindParameter(statement->Handle.Get(), (SQLUSMALLINT)(i + 1), SQL_PARAM_INPUT,
                                       item.Text ? SQL_C_WCHAR : SQL_C_SLONG, item.Text ? SQL_WVARCHAR : SQL_INTEGER,
                                       item.Text ? (item.Size == 0 ? 1 : item.Size) : 0, 0, data,
                                       item.Text ? (SQLLEN)((item.Wide.size() + 1) * sizeof(wchar_t)) : 0,
                                       &item.Indicator);
        if (!Ok(r)) {
            OdbcTakeFault(SQL_HANDLE_STMT, statement->Handle.Get(), statement->Link->Dialect, statement->Sql, fault);
            return false;
        }
    }
    return true;
}

bool OdbcRun(OdbcStatement *statement, OdbcFault *fault)
{
    OdbcLink *link = statement->Link;
    Waited(link, statement->Sql, [&] { return SQLFreeStmt(statement->Handle.Get(), SQL_CLOSE); });
    SQLRETURN r = Waited(link, statement->Sql, [&] { return SQLExecute(statement->Handle.Get()); });
    // A statement that changed no row answers SQL_NO_DATA: not a failure.
    if (Ok(r) || r == SQL_NO_DATA)
        return true;
    OdbcTakeFault(SQL_HANDLE_STMT, statement->Handle.Get(), statement->Link->Dialect, statement->Sql, fault);
    return false;
}

bool OdbcExecute(OdbcLink *link, const char *sql, OdbcParams *params, OdbcStatement *statement, OdbcFault *fault)
{
    OdbcStatement made;
    if (!OdbcPrepare(link, sql, &made, fault) || (params != nullptr && !OdbcBind(&made, params, fault)) ||
        !OdbcRun(&made, fault))
        return false;
    *statement = std::move(made);
    return true;
}

bool OdbcRowCount(OdbcStatement *statement, SQLLEN *rows, OdbcFault *fault)
{
    *rows = 0;
    if (Ok(SQLRowCount(statement->Handle.Get(), rows)))
        return true;
    OdbcTakeFault(SQL_HANDLE_STMT, statement->Handle.Get(), statement->Link->Dialect, statement->Sql, fault);
    return false;
}

bool OdbcFetch(OdbcStatement *statement, const OdbcColumn *columns, size_t count, OdbcRowFn row, void *context,
               OdbcFault *fault)
{
    SQLHSTMT h = statement->Handle.Get();
    OdbcDialect dialect = statement->Link->Dialect;
    // Column-wise buffers for a block of rows. A text column holds twice its
    // characters in UTF-16 units, room for any pairs; longer is too long.
    std::vector<std::vector<wchar_t>> texts(count);
    std::vector<std::vector<SQLINTEGER>> ints(count);
    std::vector<std::vector<SQLLEN>> indicators(count, std::vector<SQLLEN>(FetchBlock));
    std::vector<size_t> units(count);
    SQLULEN fetched = 0;
    std::vector<SQLUSMALLINT> statuses(FetchBlock);
    bool ok = Ok(SQLSetStmtAttr(h, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0)) &&
              Ok(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)FetchBlock, 0)) &&
              Ok(SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0)) &&
              Ok(SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, statuses.data(), 0));
    for (size_t c = 0; ok && c < count; ++c) {
        if (columns[c].Text) {
            units[c] = columns[c].MaxChars * 2 + 1;
            texts[c].resize(units[c] * FetchBlock);
            ok = Ok(SQLBindCol(h, (SQLUSMALLINT)(c + 1), SQL_C_WCHAR, texts[c].data(),
                               (SQLLEN)(units[c] * sizeof(wchar_t)), indicators[c].data()));
        } else {
            ints[c].resize(FetchBlock);
            ok = Ok(SQLBindCol(h, (SQLUSMALLINT)(c + 1), SQL_C_SLONG, ints[c].data(), 0, indicators[c].data()));
        }
    }
    std::vector<OdbcCell> cells(count);
    bool more = true;  // the caller wants more rows
    while (ok && more) {
        SQLRETURN r = Waited(statement->Link, statement->Sql, [&] { return SQLFetch(h); });
        if (r == SQL_NO_DATA)
            break;
        if (!Ok(r)) {
            ok = false;
            break;
        }
        for (SQLULEN i = 0; more && i < fetched; ++i) {
            if (statuses[i] != SQL_ROW_SUCCESS && statuses[i] != SQL_ROW_SUCCESS_WITH_INFO)
                continue;
            for (size_t c = 0; c < count; ++c) {
                OdbcCell &cell = cells[c];
                SQLLEN indicator = indicators[c][i];
                cell.Null = indicator == SQL_NULL_DATA;
                cell.Bad = false;
                cell.Int = 0;
                cell.Text.clear();
                if (cell.Null)
                    continue;
                if (columns[c].Text) {
                    size_t bytes = (size_t)indicator;
                    if (indicator < 0 || bytes >= units[c] * sizeof(wchar_t)) {
                        cell.Bad = true;  // too long for its column, or of unknown length
                        continue;
                    }
                    cell.Bad = !Narrow(&texts[c][i * units[c]], bytes / sizeof(wchar_t), &cell.Text);
                } else {
                    cell.Int = ints[c][i];
                }
            }
            more = row(context, cells.data());
        }
    }
    if (!ok)
        OdbcTakeFault(SQL_HANDLE_STMT, h, dialect, statement->Sql, fault);
    SQLFreeStmt(h, SQL_UNBIND);
    Waited(statement->Link, statement->Sql, [&] { return SQLFreeStmt(h, SQL_CLOSE); });
    return ok;
}

// Is a table of that name listed by the driver's catalogue?
bool OdbcTableListed(OdbcLink *link, const char *name)
{
    OdbcHandle statement(SQL_HANDLE_STMT);
    if (!statement.Allocate(link->Dbc.Get(), link))
        return false;
    SQLHSTMT h = statement.Get();
    bool listed = false;
    if (SQL_SUCCEEDED(Waited(link, "SQLTables",
                             [&] { return SQLTables(h, nullptr, 0, nullptr, 0, (SQLCHAR *)name, SQL_NTS, nullptr, 0); }))) {
        while (!listed && SQL_SUCCEEDED(Waited(link, "SQLTables", [&] { return SQLFetch(h); }))) {
            char table[256] = {0};
            SQLLEN length = 0;
            if (SQL_SUCCEEDED(SQLGetData(h, 3, SQL_C_CHAR, table, sizeof table, &length)))
                listed = EqualNoCase(table, name);
        }
    }
    statement.Reset();  // before the transaction ends
    OdbcRollback(link);
    return listed;
}

void OdbcColumnsOf(OdbcLink *link, const char *table, std::vector<OdbcColumnInfo> *columns)
{
    columns->clear();
    OdbcHandle statement(SQL_HANDLE_STMT);
    if (!statement.Allocate(link->Dbc.Get(), link))
        return;
    SQLHSTMT h = statement.Get();
    if (SQL_SUCCEEDED(Waited(link, "SQLColumns", [&] {
            return SQLColumns(h, nullptr, 0, nullptr, 0, (SQLCHAR *)table, SQL_NTS, nullptr, 0);
        }))) {
        while (SQL_SUCCEEDED(Waited(link, "SQLColumns", [&] { return SQLFetch(h); }))) {
            char name[128] = {0}, type[128] = {0};
            SQLSMALLINT dataType = 0;
            SQLINTEGER size = 0;
            SQLLEN n = 0;
            SQLGetData(h, 4, SQL_C_CHAR, name, sizeof name, &n);
            SQLGetData(h, 5, SQL_C_SSHORT, &dataType, 0, &n);
            SQLGetData(h, 6, SQL_C_CHAR, type, sizeof type, &n);
            if (!SQL_SUCCEEDED(SQLGetData(h, 7, SQL_C_SLONG, &size, 0, &n)) || n == SQL_NULL_DATA)
                size = 0;
            OdbcColumnInfo column{name, dataType, type, size};
            for (char &c : column.Name)
                c = FoldLower(c);
            columns->push_back(column);
        }
    }
    statement.Reset();  // before the transaction ends
    OdbcRollback(link);
}

bool OdbcLinkDead(OdbcLink *link)
{
    SQLUINTEGER dead = SQL_CD_FALSE;
    SQLINTEGER length = 0;
    if (!link->Connected)
        return true;
    return Ok(Waited(link, "SQLGetConnectAttr(SQL_ATTR_CONNECTION_DEAD)", [&] {
               return SQLGetConnectAttr(link->Dbc.Get(), SQL_ATTR_CONNECTION_DEAD, &dead, sizeof dead, &length);
           })) &&
           dead == SQL_CD_TRUE;
}
