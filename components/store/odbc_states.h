// What a database's refusal means to the store: one table from SQLSTATE
// and native code to outcome, per tested driver, then the rules of ODBC
// itself for any driver. Pure (no <windows.h>): the host builds it too.
// docs/troubleshooting.md shows the same table; a test holds the two equal.
#ifndef ODBC_STATES_H
#define ODBC_STATES_H

#include <stdint.h>

#include <string>

#include "dbnsample.h"

// Each outcome, the status it gives (of DBNSAMPLE_STATUSES) and its meaning.
#define ODBC_OUTCOMES(X)                                                                                \
    X(OdbcNameExists, StatusDbnNameExists, "the name exists: a unique key refused it")                  \
    X(OdbcRetry, StatusDbnStoreBusy, "deadlock, serialization failure or lock: retried within a bound") \
    X(OdbcBusy, StatusDbnStoreBusy, "the statement timed out waiting")                                  \
    X(OdbcLinkLost, StatusDbnStoreUnreachable, "the link to the server was lost: reopened once")        \
    X(OdbcUnreachable, StatusDbnStoreUnreachable, "the server, database or login cannot be reached")    \
    X(OdbcNoDriver, StatusDbnStoreUnreachable, "the driver manager cannot load the driver")             \
    X(OdbcMissingTable, StatusDbnDatabaseRefused, "a table of the store is missing")                    \
    X(OdbcRefused, StatusDbnDatabaseRefused, "anything else the database refused")

#define ODBC_OUTCOME_ENUM(name, status, meaning) name,
enum OdbcOutcome { ODBC_OUTCOMES(ODBC_OUTCOME_ENUM) OdbcOutcomeCount };
#undef ODBC_OUTCOME_ENUM

#define ODBC_DIALECTS(X)                        \
    X(OdbcAnyDriver, "any driver", "")          \
    X(OdbcPostgres, "PostgreSQL", "PostgreSQL") \
    X(OdbcSqlite, "SQLite", "SQLite")           \
    X(OdbcMariadb, "MariaDB", "MariaDB")

#define ODBC_DIALECT_ENUM(name, shown, dbms) name,
enum OdbcDialect { ODBC_DIALECTS(ODBC_DIALECT_ENUM) OdbcDialectCount };
#undef ODBC_DIALECT_ENUM

// Rows: driver, SQLSTATE (five characters, or a class of two), native
// code (-1: any), outcome. Within a driver the first row that matches
// wins; a driver's own rows come before those of any driver.
#define ODBC_STATE_ROWS(X)                         \
    X(OdbcPostgres, "23505", -1, OdbcNameExists)   \
    X(OdbcPostgres, "40001", -1, OdbcRetry)        \
    X(OdbcPostgres, "40P01", -1, OdbcRetry)        \
    X(OdbcPostgres, "55P03", -1, OdbcRetry)        \
    X(OdbcPostgres, "57014", -1, OdbcBusy)         \
    X(OdbcPostgres, "57P01", -1, OdbcLinkLost)     \
    X(OdbcPostgres, "57P02", -1, OdbcLinkLost)     \
    X(OdbcPostgres, "57P03", -1, OdbcUnreachable)  \
    X(OdbcPostgres, "3D000", -1, OdbcUnreachable)  \
    X(OdbcPostgres, "42P01", -1, OdbcMissingTable) \
    X(OdbcSqlite, "HY000", 19, OdbcNameExists)     \
    X(OdbcSqlite, "HY000", 5, OdbcRetry)           \
    X(OdbcSqlite, "HY000", 6, OdbcRetry)           \
    X(OdbcSqlite, "HY000", 14, OdbcUnreachable)    \
    X(OdbcMariadb, "23000", 1062, OdbcNameExists)  \
    X(OdbcMariadb, "HY000", 1205, OdbcRetry)       \
    X(OdbcMariadb, "40001", 1213, OdbcRetry)       \
    X(OdbcMariadb, "HY000", 1213, OdbcRetry)       \
    X(OdbcMariadb, "70100", 1969, OdbcBusy)        \
    X(OdbcMariadb, "HY000", 1969, OdbcBusy)        \
    X(OdbcMariadb, "HY000", 2006, OdbcLinkLost)    \
    X(OdbcMariadb, "HY000", 2013, OdbcLinkLost)    \
    X(OdbcMariadb, "28000", 1045, OdbcUnreachable) \
    X(OdbcMariadb, "42000", 1049, OdbcUnreachable) \
    X(OdbcMariadb, "42S02", 1146, OdbcMissingTable) \
    X(OdbcAnyDriver, "IM002", -1, OdbcNoDriver)    \
    X(OdbcAnyDriver, "IM003", -1, OdbcNoDriver)    \
    X(OdbcAnyDriver, "01000", -1, OdbcNoDriver)    \
    X(OdbcAnyDriver, "08001", -1, OdbcUnreachable) \
    X(OdbcAnyDriver, "08004", -1, OdbcUnreachable) \
    X(OdbcAnyDriver, "08", -1, OdbcLinkLost)       \
    X(OdbcAnyDriver, "28", -1, OdbcUnreachable)    \
    X(OdbcAnyDriver, "HYT00", -1, OdbcBusy)        \
    X(OdbcAnyDriver, "HYT01", -1, OdbcLinkLost)    \
    X(OdbcAnyDriver, "40001", -1, OdbcRetry)       \
    X(OdbcAnyDriver, "40003", -1, OdbcLinkLost)    \
    X(OdbcAnyDriver, "23", -1, OdbcNameExists)     \
    X(OdbcAnyDriver, "42S02", -1, OdbcMissingTable)

// The outcome of a diagnostic record; anything no row names is refused.
OdbcOutcome OdbcClassify(OdbcDialect dialect, const char *state, int32_t native);
uint32_t OdbcOutcomeStatus(OdbcOutcome outcome);
// "status 8220 StatusDbnDatabaseRefused": a status as log lines carry it,
// from the status list.
std::string OdbcStatusText(uint32_t status);
const char *OdbcOutcomeName(OdbcOutcome outcome);
// The dialect of a DBMS name as SQLGetInfo(SQL_DBMS_NAME) gives it.
OdbcDialect OdbcDialectOf(const char *dbmsName);
const char *OdbcDialectShown(OdbcDialect dialect);

#endif
