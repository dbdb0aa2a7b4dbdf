// One ODBC connection and the statements run on it: time-outs, manual
// commit, every value a bound parameter, texts bound as wide text and
// converted from and to the process's ANSI code page at this boundary.
#ifndef ODBC_LINK_H
#define ODBC_LINK_H

#include <windows.h>
#include <sql.h>
#include <sqlext.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "odbc_states.h"

// What the driver said when a call failed.
struct OdbcFault {
    char State[6];
    int32_t Native;
    std::string Message;     // the driver's own words, UTF-8
    const char *Statement;   // the SQL sent, or the step's name
    OdbcOutcome Outcome;
};

struct OdbcWatch;
struct OdbcLink;

// One ODBC handle, freed when its owner ends, whatever the path. A
// statement's free may wait for the server, so it is bounded on its link.
// A connection's handle is freed only after OdbcDisconnect, and a
// statement's before its link disconnects (which frees it in the driver).
class OdbcHandle {
public:
    explicit OdbcHandle(SQLSMALLINT type) : Type(type), Handle(SQL_NULL_HANDLE), Link(nullptr) {}
    OdbcHandle(OdbcHandle &&other) : Type(other.Type), Handle(other.Handle), Link(other.Link)
    {
        other.Handle = SQL_NULL_HANDLE;
    }
    OdbcHandle &operator=(OdbcHandle &&other);
    OdbcHandle(const OdbcHandle &) = delete;
    OdbcHandle &operator=(const OdbcHandle &) = delete;
    ~OdbcHandle() { Reset(); }
    // Allocates a fresh one under `parent`, freeing what it held; false
    // when the driver manager refused (then it holds none).
    bool Allocate(SQLHANDLE parent, OdbcLink *link = nullptr);
    void Reset();
    SQLHANDLE Get() const { return Handle; }
    explicit operator bool() const { return Handle != SQL_NULL_HANDLE; }

private:
    SQLSMALLINT Type;
    SQLHANDLE Handle;
    OdbcLink *Link;  // a statement's, for the bounded free
};

struct OdbcLink {
    OdbcLink() : Env(SQL_HANDLE_ENV), Dbc(SQL_HANDLE_DBC) {}
    // Declared in this order, so the connection's handle goes first.
    OdbcHandle Env;
    OdbcHandle Dbc;
    bool Connected;
    bool SchemaReady;        // the tables were checked on this connection
    OdbcDialect Dialect;
    std::wstring Connection; // as given, secrets and all: never shown
    std::string Dbms;        // as the driver words it: "PostgreSQL 15.0.20" for 15.20
    DWORD BoundMs;           // the longest wait for any one answer of the server
    OdbcWatch *Watch;        // while a bounded step runs (odbc_bound.h)
};

// The bound: each wait for the server (the login, each statement, the
// commit) lasts at most this long, unless the connection string's
// DbnamesTimeout attribute gives other seconds (1 to 300). The server's
// own statement time-out is a second shorter, so that a statement merely
// waiting for a lock is answered by the server first.
const uint32_t OdbcBoundDefaultS = 10;
const uint32_t OdbcBoundMaxS = 300;
#define ODBC_BOUND_KEY "DbnamesTimeout"
// The SQLite driver's wait for another writer's lock, as a part of the
// bound: it may wait so in more than one step of a statement.
const uint32_t OdbcSqliteBusyShare = 4;

// The bound a connection string sets, in milliseconds.
DWORD OdbcBoundOf(const std::wstring &connection);

// A link lives on the heap: a link given up on is freed by the thread
// that still waits in it (odbc_bound.h).
OdbcLink *OdbcLinkNew();
void OdbcLinkDelete(OdbcLink *link);  // disconnects first
void OdbcLinkInit(OdbcLink *link);
// Connects with the time-outs and manual commit. false with the fault.
bool OdbcConnect(OdbcLink *link, const std::wstring &connection, OdbcFault *fault);
void OdbcDisconnect(OdbcLink *link);
// Ends the transaction; false with the fault when the driver refused.
bool OdbcEnd(OdbcLink *link, bool commit, OdbcFault *fault);
// Ends the transaction whatever it did: a failure has no more to undo.
void OdbcRollback(OdbcLink *link);

// Values for the parameters of one statement, in order.
struct OdbcParams {
    struct Item {
        bool Text;
        std::wstring Wide;
        SQLINTEGER Int;
        SQLLEN Indicator;
        SQLULEN Size;
    };
    std::vector<Item> Items;
};
// false when the text has no wide form (it is not of the code page).
bool OdbcAddText(OdbcParams *params, const std::string &ansi, size_t maxChars);
void OdbcAddInt(OdbcParams *params, int32_t value);
void OdbcAddNull(OdbcParams *params, bool text, size_t maxChars);

// A statement with its parameters bound: the values live in `params`,
// which must outlive it; change them there, bind again and run again.
// Freed when it goes out of scope; it must go before its link disconnects.
struct OdbcStatement {
    OdbcStatement() : Handle(SQL_HANDLE_STMT), Sql(""), Link(nullptr) {}
    OdbcHandle Handle;
    const char *Sql;
    OdbcLink *Link;
};
// `statement` is given a handle only once it is prepared.
bool OdbcPrepare(OdbcLink *link, const char *sql, OdbcStatement *statement, OdbcFault *fault);
// Binds the values of `params` (again after a text of it was changed).
bool OdbcBind(OdbcStatement *statement, OdbcParams *params, OdbcFault *fault);
bool OdbcRun(OdbcStatement *statement, OdbcFault *fault);
// Prepare and run once. `statement` is given a handle only when it all
// succeeded; a failed one is freed before this returns.
bool OdbcExecute(OdbcLink *link, const char *sql, OdbcParams *params, OdbcStatement *statement, OdbcFault *fault);
// The rows the last run changed.
bool OdbcRowCount(OdbcStatement *statement, SQLLEN *rows, OdbcFault *fault);

// A cell of a fetched row.
struct OdbcCell {
    std::string Text;  // in the ANSI code page
    int32_t Int;
    bool Null;
    bool Bad;          // too long, or not of the code page
};
struct OdbcColumn {
    bool Text;
    size_t MaxChars;
};
// Fetches every row of the result, a block of rows at a time, calling
// row(context, cells) for each; row returns false to stop early.
typedef bool (*OdbcRowFn)(void *context, const OdbcCell *cells);
bool OdbcFetch(OdbcStatement *statement, const OdbcColumn *columns, size_t count, OdbcRowFn row, void *context,
               OdbcFault *fault);

// Whether the driver says the connection is gone (SQL_ATTR_CONNECTION_DEAD):
// how a driver that reports a lost link in words of its own is understood.
bool OdbcLinkDead(OdbcLink *link);

// Whether the driver's catalogue lists a table of exactly that name (any
// letter case); ends the transaction.
bool OdbcTableListed(OdbcLink *link, const char *name);

// A column as the driver's catalogue describes it.
struct OdbcColumnInfo {
    std::string Name;      // lower case
    int16_t DataType;      // SQL_VARCHAR, SQL_INTEGER, ...
    std::string TypeName;  // the database's own: "varchar", "int4"
    int32_t Size;          // characters of a text column
};
// The columns of the table the catalogue lists (none when it lists none);
// ends the transaction.
void OdbcColumnsOf(OdbcLink *link, const char *table, std::vector<OdbcColumnInfo> *columns);

// The first diagnostic record of a handle, classified by the link's dialect.
void OdbcTakeFault(SQLSMALLINT type, SQLHANDLE handle, OdbcDialect dialect, const char *statement,
                   OdbcFault *fault);
// A fault of this code's own (no driver call failed).
void OdbcOwnFault(const char *state, const char *message, const char *statement, OdbcOutcome outcome,
                  OdbcFault *fault);

#endif
