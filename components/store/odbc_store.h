// The database store: the names in a table of any ODBC data source. One
// connection per process, opened on the first call that needs it (never
// inside DllMain), kept between calls, reopened once when the link was lost
// between them, and closed by OdbcStoreClose.
#ifndef ODBC_STORE_H
#define ODBC_STORE_H

#include <stdint.h>

#include <string>
#include <vector>

struct OdbcEntry {
    std::string Name;
    int32_t Location;
    std::string Host;
    std::string Info;
};

// Where the store writes what went wrong: an event type (1 error, 4
// information) and one line.
typedef void (*OdbcLogFn)(uint32_t type, const char *text);

// Every call runs under the process's one lock of the store and takes the
// ODBC connection string (without its "odbc:" prefix). 0 or a status.
uint32_t OdbcStoreList(const std::string &connection, OdbcLogFn log, std::vector<OdbcEntry> *entries);
uint32_t OdbcStoreNames(const std::string &connection, OdbcLogFn log, int32_t location,
                        std::vector<std::string> *names);
uint32_t OdbcStoreLookup(const std::string &connection, OdbcLogFn log, const char *name, OdbcEntry *entry);
uint32_t OdbcStoreCount(const std::string &connection, OdbcLogFn log, int32_t location, int32_t *count);
uint32_t OdbcStoreAdd(const std::string &connection, OdbcLogFn log, const OdbcEntry &entry);
uint32_t OdbcStoreDrop(const std::string &connection, OdbcLogFn log, const char *name, OdbcEntry *dropped);
uint32_t OdbcStoreRename(const std::string &connection, OdbcLogFn log, const char *oldName, const char *newName);
// Null host or info, or location DBN_KEEP, keeps that value; *changed is
// the entry as it now stands.
uint32_t OdbcStoreModify(const std::string &connection, OdbcLogFn log, const char *name, const std::string *host,
                         int32_t location, const std::string *info, OdbcEntry *changed);
// All in one transaction, or none: a name that exists already, or one
// given twice, refuses the whole with 8203 and is listed in *conflicts.
uint32_t OdbcStoreAddAll(const std::string &connection, OdbcLogFn log, const std::vector<OdbcEntry> &entries,
                         std::vector<std::string> *conflicts);

// One line of what the doctor shows.
struct OdbcFact {
    bool Ok;
    std::string Text;
};
// Driver, connection, tables, rights (checked in a transaction that is
// rolled back) and the number of names. Opens a connection of its own.
void OdbcStoreFacts(const std::string &connection, std::vector<OdbcFact> *facts);

// Closes the process's connection (DBUStop, SQLUnloadDBNames).
void OdbcStoreClose();

#endif
