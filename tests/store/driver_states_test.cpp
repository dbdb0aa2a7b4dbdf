// What the database store makes of a refusal, from records as the tested
// drivers send them: the DBMS name SQLGetInfo gives, the SQLSTATE and the
// native code of the diagnostic record, and the status the caller sees.
// The same state means different things to different drivers, and a state
// or code no driver sends must not pass for one that it does.
#include <gtest/gtest.h>

#include "dbnsample.h"
#include "odbc_states.h"

namespace {

struct Record {
    const char *Seen;  // what the driver reported it for
    const char *Dbms;  // SQL_DBMS_NAME as the driver gives it
    const char *State;
    int32_t Native;
    uint32_t Status;
};

const Record Records[] = {
    // PostgreSQL through psqlODBC.
    {"a second add of one key", "PostgreSQL", "23505", 1, Dbn_StatusDbnNameExists},
    {"a backend ended by the administrator", "PostgreSQL", "57P01", 108, Dbn_StatusDbnStoreUnreachable},
    {"a statement past statement_timeout", "PostgreSQL", "57014", 1, Dbn_StatusDbnStoreBusy},
    {"a deadlock", "PostgreSQL", "40P01", 1, Dbn_StatusDbnStoreBusy},
    {"a table that is not there", "PostgreSQL", "42P01", 1, Dbn_StatusDbnDatabaseRefused},
    {"a login that may not write", "PostgreSQL", "42501", 1, Dbn_StatusDbnDatabaseRefused},
    {"an insert on a standby", "PostgreSQL", "25006", 1, Dbn_StatusDbnDatabaseRefused},
    // SQLite's constraint code is 19; to PostgreSQL's driver 19 is nothing.
    {"a second add of one key", "SQLite", "HY000", 19, Dbn_StatusDbnNameExists},
    {"a general error of native code 19", "PostgreSQL", "HY000", 19, Dbn_StatusDbnDatabaseRefused},
    {"a file another connection locks", "SQLite", "HY000", 5, Dbn_StatusDbnStoreBusy},
    {"a file that cannot be opened", "SQLite", "HY000", 14, Dbn_StatusDbnStoreUnreachable},
    {"an error of a code no row names", "SQLite", "HY000", 1, Dbn_StatusDbnDatabaseRefused},
    // MariaDB through MariaDB Connector/ODBC.
    {"a second add of one key", "MariaDB", "23000", 1062, Dbn_StatusDbnNameExists},
    {"a row another session holds", "MariaDB", "HY000", 1205, Dbn_StatusDbnStoreBusy},
    {"a deadlock", "MariaDB", "40001", 1213, Dbn_StatusDbnStoreBusy},
    {"a wrong password", "MariaDB", "28000", 1045, Dbn_StatusDbnStoreUnreachable},
    {"a server gone away", "MariaDB", "HY000", 2006, Dbn_StatusDbnStoreUnreachable},
    {"a link lost in a query", "MariaDB", "HY000", 2013, Dbn_StatusDbnStoreUnreachable},
    {"a table that is not there", "MariaDB", "42S02", 1146, Dbn_StatusDbnDatabaseRefused},
    {"a general error of a code no row names", "MariaDB", "HY000", 1927, Dbn_StatusDbnDatabaseRefused},
    {"a foreign key of another table", "MariaDB", "23000", 1452, Dbn_StatusDbnNameExists},
    // Any driver: the driver manager's and ODBC's own states.
    {"a communication link failure", "Microsoft SQL Server", "08S01", 0, Dbn_StatusDbnStoreUnreachable},
    {"a communication link failure", "PostgreSQL", "08S01", 0, Dbn_StatusDbnStoreUnreachable},
    {"a driver that does not load", "", "01000", 0, Dbn_StatusDbnStoreUnreachable},
    {"a data source not found", "", "IM002", 0, Dbn_StatusDbnStoreUnreachable},
    {"a unique index of another server", "Microsoft SQL Server", "23000", 2627, Dbn_StatusDbnNameExists},
    {"a time-out of the driver", "Microsoft SQL Server", "HYT00", 0, Dbn_StatusDbnStoreBusy},
    // States that are not five characters are no state of any row.
    {"a four-character state", "PostgreSQL", "2350", 1, Dbn_StatusDbnDatabaseRefused},
    {"a class alone", "PostgreSQL", "08", 0, Dbn_StatusDbnDatabaseRefused},
    {"a six-character state", "MariaDB", "23000x", 1062, Dbn_StatusDbnDatabaseRefused},
    {"no state", "PostgreSQL", "", 0, Dbn_StatusDbnDatabaseRefused},
};

TEST(DriverStates, EachRecordGivesTheStatusOfWhatTheDriverMeant)
{
    for (const Record &r : Records) {
        SCOPED_TRACE(std::string(r.Dbms) + " " + r.State + "/" + std::to_string(r.Native) + ": " + r.Seen);
        OdbcDialect dialect = OdbcDialectOf(r.Dbms);
        EXPECT_EQ(OdbcOutcomeStatus(OdbcClassify(dialect, r.State, r.Native)), r.Status);
    }
}

TEST(DriverStates, TheDbmsNameChoosesTheDriversTable)
{
    EXPECT_EQ(OdbcDialectOf("PostgreSQL"), OdbcPostgres);
    EXPECT_EQ(OdbcDialectOf("SQLite"), OdbcSqlite);
    EXPECT_EQ(OdbcDialectOf("MariaDB"), OdbcMariadb);
    EXPECT_EQ(OdbcDialectOf("Microsoft SQL Server"), OdbcAnyDriver);
    EXPECT_EQ(OdbcDialectOf("postgresql"), OdbcAnyDriver) << "the driver gives the name as written";
    EXPECT_EQ(OdbcDialectOf(""), OdbcAnyDriver);
    EXPECT_EQ(OdbcDialectOf(nullptr), OdbcAnyDriver);
    EXPECT_EQ(OdbcClassify(OdbcPostgres, nullptr, 0), OdbcRefused);
}

}  // namespace
