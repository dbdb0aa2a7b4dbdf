// Every statement the database store sends: fixed texts, portable SQL
// (PostgreSQL, SQLite, SQL Server), every value a parameter. No statement
// is ever built from a name, a host or a text.
#ifndef ODBC_SQL_H
#define ODBC_SQL_H

#define ODBC_NAMES_TABLE "dbnames_names"
#define ODBC_SCHEMA_TABLE "dbnames_schema"
#define ODBC_SCHEMA_VERSION 1

// The names, their folded spelling (names are unique without regard to
// letter case) and the file store's limits on each text.
#define ODBC_CREATE_NAMES                                         \
    "CREATE TABLE " ODBC_NAMES_TABLE " ("                         \
    "folded VARCHAR(32) NOT NULL PRIMARY KEY, "                   \
    "name VARCHAR(32) NOT NULL, "                                 \
    "location INTEGER NOT NULL CHECK (location IN (0, 1)), "      \
    "host VARCHAR(255) NOT NULL, "                                \
    "info VARCHAR(1023) NOT NULL)"
// One row: the version of these tables, for a later release to upgrade.
#define ODBC_CREATE_SCHEMA                                        \
    "CREATE TABLE " ODBC_SCHEMA_TABLE " ("                        \
    "id INTEGER NOT NULL PRIMARY KEY CHECK (id = 1), "            \
    "version INTEGER NOT NULL)"
// MariaDB makes tables in the server's character set, which may be latin1,
// and compares text without regard to letter case: the store's are UTF-8,
// compared byte for byte (the folded spelling is the key).
#define ODBC_MARIADB_TABLE " CHARACTER SET utf8mb4 COLLATE utf8mb4_bin"
// Its lock wait, 50 s unless set, is set for the session below the bound.
#define ODBC_MARIADB_LOCK_WAIT "SET SESSION innodb_lock_wait_timeout = ?"
#define ODBC_INSERT_SCHEMA "INSERT INTO " ODBC_SCHEMA_TABLE " (id, version) VALUES (1, ?)"
#define ODBC_SELECT_SCHEMA "SELECT version FROM " ODBC_SCHEMA_TABLE " WHERE id = 1"
// Names the columns, so a table of that name but other columns is found.
#define ODBC_PROBE_NAMES "SELECT folded, name, location, host, info FROM " ODBC_NAMES_TABLE " WHERE 1 = 0"

#define ODBC_SELECT_ONE "SELECT name, location, host, info FROM " ODBC_NAMES_TABLE " WHERE folded = ?"
#define ODBC_SELECT_ALL "SELECT name, location, host, info FROM " ODBC_NAMES_TABLE
#define ODBC_SELECT_AT "SELECT name, location, host, info FROM " ODBC_NAMES_TABLE " WHERE location = ?"
#define ODBC_SELECT_FOLDED "SELECT folded FROM " ODBC_NAMES_TABLE
// Folded spellings that more than one row holds (a table made by hand).
#define ODBC_SELECT_TWICE \
    "SELECT folded, COUNT(*) FROM " ODBC_NAMES_TABLE " GROUP BY folded HAVING COUNT(*) > 1 ORDER BY folded"
#define ODBC_COUNT "SELECT COUNT(*) FROM " ODBC_NAMES_TABLE " WHERE location = ?"
#define ODBC_COUNT_ALL "SELECT COUNT(*) FROM " ODBC_NAMES_TABLE
#define ODBC_INSERT \
    "INSERT INTO " ODBC_NAMES_TABLE " (folded, name, location, host, info) VALUES (?, ?, ?, ?, ?)"
// PostgreSQL's insert of many rows: each column's values one array
// parameter, which the server takes apart.
#define ODBC_PG_INSERT_ARRAYS                                                                              \
    "INSERT INTO " ODBC_NAMES_TABLE " (folded, name, location, host, info) SELECT * FROM unnest("         \
    "CAST(? AS text[]), CAST(? AS text[]), CAST(? AS integer[]), CAST(? AS text[]), CAST(? AS text[]))"
#define ODBC_DELETE "DELETE FROM " ODBC_NAMES_TABLE " WHERE folded = ?"
#define ODBC_RENAME "UPDATE " ODBC_NAMES_TABLE " SET folded = ?, name = ? WHERE folded = ?"
// A null parameter keeps the present value.
#define ODBC_MODIFY                                                                                       \
    "UPDATE " ODBC_NAMES_TABLE                                                                            \
    " SET location = COALESCE(?, location), host = COALESCE(?, host), info = COALESCE(?, info) WHERE folded = ?"

#endif
