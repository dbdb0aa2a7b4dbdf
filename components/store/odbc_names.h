// The names in a table of an ODBC data source: the database store, whose
// operations are OdbcStoreKind's (name_store.h). Each open store has one
// connection of its own, opened by the first call that needs it (never
// inside DllMain), kept between calls, reopened once when the link was lost
// between them, closed with the store; the calls on one store take turns
// on it.
#ifndef ODBC_NAMES_H
#define ODBC_NAMES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "name_store.h"

// Where the store writes what a database refused: an event type (1
// error) and one line in the ANSI code page. Null (the default) writes
// nothing.
typedef void (*OdbcLogFn)(uint32_t type, const char *text);
void OdbcNamesLogTo(OdbcLogFn log);
// One such line for a fault found outside the operations below (the
// facts' own connection): what was done, the driver's words, the status.
struct OdbcFault;
void OdbcNamesLogFault(const std::wstring &connection, const std::string &what, const OdbcFault &fault,
                       uint32_t status);

// Driver, connection, tables, rights (tried in a transaction that is
// rolled back) and the number of names, on a connection of its own.
void OdbcNamesFacts(const std::wstring &connection, StoreFacts *facts);
// "odbc:" and the connection string with its secrets masked: UTF-8, and
// in the ANSI code page with a character it lacks written as \uXXXX.
std::string OdbcNamesShown(const std::wstring &connection);
std::string OdbcNamesShownAnsi(const std::wstring &connection);

#endif
