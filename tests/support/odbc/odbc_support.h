// What the database store's tests share: the tests' PostgreSQL (its state
// file, stopping and starting it), fresh SQLite files, SQL sent straight
// through ODBC to look at what the store left, and the store's log lines.
#ifndef ODBC_SUPPORT_H
#define ODBC_SUPPORT_H

#include <stdint.h>

#include <string>
#include <vector>

struct PgServer {
    std::string Port;
    std::string User;
    std::string Database;
};

// The running server as its state file says; fails the test without one.
PgServer TestServer();
// "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=..;Database=..;UID=..;"
std::string PgConnection(const std::string &database = "", const std::string &user = "",
                         const std::string &extra = "");
// "Driver={MariaDB Unicode};Server=127.0.0.1;Port=..;Database=..;UID=..;PWD=..;"
// for the tests' MariaDB; `user` "reader" may only read database "other".
std::string MariaConnection(const std::string &database = "", const std::string &user = "",
                            const std::string &extra = "");
std::string MariaSecret();  // the password of both its logins
// A SQLite file of its own in the tests' folder, removed first.
std::string SqliteConnection(const std::string &file);
// Runs pg_server.sh with the action ("halt", "resume") and waits for it.
void ServerControl(const char *action);

// A statement sent as written with autocommit on; false on failure.
bool RawExec(const std::string &connection, const std::string &sql);
// The first column of the first row as a number, -1 when none.
long RawNumber(const std::string &connection, const std::string &sql);

// A connection of the test's own in a transaction left open, holding the
// locks its statements took until it is destroyed (rolled back).
class RawHold {
public:
    explicit RawHold(const std::string &connection);
    ~RawHold();
    bool Exec(const std::string &sql);
    long Number(const std::string &sql);  // as RawNumber, in the transaction
    bool Commit();

private:
    void *Env, *Dbc, *Stmt;
};

// A loopback port that takes connections and never answers: the kernel
// completes the handshake, nobody reads.
class SilentPort {
public:
    SilentPort();
    ~SilentPort();
    int Port() const { return Number; }

private:
    uintptr_t Socket;
    int Number;
};

// The store's log: what it wrote since the last ClearLog().
void CaptureLog(uint32_t type, const char *text);
const std::vector<std::string> &LogLines();
void ClearLog();

std::string UnixPath(const std::string &windows);
std::string WindowsPath(const std::string &unix);
std::string TestFolder();  // the folder the test program runs in (Windows form)

#endif
