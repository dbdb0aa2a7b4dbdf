// The names in a table of an ODBC data source: the operations of the
// database store. One connection per process, opened by the first call that
// needs it (never inside DllMain), kept between calls, reopened once when the
// link was lost between them, closed by OdbcNamesClose. Calls of the process
// take turns on it.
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

// Each takes the connection string (without "odbc:"), as given. 0 or a
// status of dbnsample.h.
uint32_t OdbcNamesList(const std::wstring &connection, int32_t location, StoreEntries *entries);
uint32_t OdbcNamesLookup(const std::wstring &connection, const char *name, StoreEntry *entry);
uint32_t OdbcNamesCount(const std::wstring &connection, int32_t location, int32_t *count);
uint32_t OdbcNamesAdd(const std::wstring &connection, const StoreEntry &entry);
uint32_t OdbcNamesDrop(const std::wstring &connection, const char *name, StoreEntry *dropped);
uint32_t OdbcNamesRename(const std::wstring &connection, const char *oldName, const char *newName);
uint32_t OdbcNamesModify(const std::wstring &connection, const char *name, const StoreChange &change,
                         StoreEntry *changed);
// All in one transaction, or none: names there already, or given twice,
// refuse the whole with StatusDbnNameExists and are listed in *conflicts.
uint32_t OdbcNamesAddAll(const std::wstring &connection, const StoreEntries &entries,
                         std::vector<std::string> *conflicts);
// Driver, connection, tables, rights (tried in a transaction that is
// rolled back) and the number of names, on a connection of its own.
void OdbcNamesFacts(const std::wstring &connection, StoreFacts *facts);
// "odbc:" and the connection string with its secrets masked: UTF-8, and
// in the ANSI code page with a character it lacks written as \uXXXX.
std::string OdbcNamesShown(const std::wstring &connection);
std::string OdbcNamesShownAnsi(const std::wstring &connection);

void OdbcNamesClose();

#endif
