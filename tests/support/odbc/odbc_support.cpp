/*
 * Gives the database tests their connection strings and a second way into the databases that
 * bypasses the store under test. The strings start from state files named by environment
 * variables, which are read again on each use, and go to RawExec, RawNumber or RawHold, which
 * speak ODBC directly. The first two connect anew per call, while RawHold keeps one connection and
 * its transaction open between calls. Log capture is separate: CaptureLog appends to one
 * process-wide list that keeps growing until ClearLog.
 */
#include "odbc_support.h"

#include <winsock2.h>
#include <windows.h>
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <fstream>

namespace {

std::vector<std::string> Lines;

// An unset variable reads as "", because building a std::string from a null pointer is undefined.
std::string Env(const char *name)
{
    const char *value = getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

// "Z:\tmp\a" becomes "/tmp/a". Any other drive keeps its letter and only its separators turn, so
// "C:\x" becomes "C:/x".
std::string UnixPath(const std::string &windows)
{
    std::string path = windows;
    if (path.size() >= 2 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':')
        path = path.substr(2);
    for (char &c : path) {
        if (c == '\\')
            c = '/';
    }
    return path;
}

// Expects an absolute Unix path: "/tmp/a" becomes "Z:\tmp\a".
std::string WindowsPath(const std::string &unix)
{
    std::string path = "Z:" + unix;
    for (char &c : path) {
        if (c == '/')
            c = '\\';
    }
    return path;
}

std::string TestFolder()
{
    char folder[MAX_PATH];
    GetCurrentDirectoryA(sizeof folder, folder);
    return folder;
}

PgServer TestServer()
{
    PgServer server;
    std::string state = Env("QARNITH_PG_STATE");
    std::ifstream in(WindowsPath(state));
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first '=', so a value may itself contain one. Lines without '=' are
        // skipped, and the last of a repeated key wins.
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "PG_PORT")
            server.Port = value;
        else if (key == "PG_USER")
            server.User = value;
        else if (key == "PG_DB")
            server.Database = value;
    }
    // Non-fatal, since ASSERT_ macros need a void function: the caller still gets a server, with
    // an empty port.
    EXPECT_FALSE(server.Port.empty()) << "no server recorded in " << state;
    return server;
}

// An empty database or user means the one from the state file. `extra` is appended verbatim after
// the last semicolon, so it needs the form "Key=value;".
std::string PgConnection(const std::string &database, const std::string &user, const std::string &extra)
{
    PgServer s = TestServer();
    return "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + s.Port +
           ";Database=" + (database.empty() ? s.Database : database) + ";UID=" + (user.empty() ? s.User : user) +
           ";" + extra;
}

namespace {

// A value of the tests' MariaDB's state file.
std::string MariaState(const char *key)
{
    std::ifstream in(WindowsPath(Env("QARNITH_MARIA_STATE")));
    // The '=' belongs to the prefix, so a key does not match a longer one that starts with it.
    // Here the first match wins.
    std::string line, prefix = std::string(key) + "=";
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line.substr(prefix.size());
    }
    ADD_FAILURE() << "no MariaDB recorded in " << Env("QARNITH_MARIA_STATE");
    return "";
}

}  // namespace

std::string MariaSecret()
{
    return MariaState("MARIA_PASSWORD");
}

std::string MariaConnection(const std::string &database, const std::string &user, const std::string &extra)
{
    return "Driver={MariaDB Unicode};Server=127.0.0.1;Port=" + MariaState("MARIA_PORT") +
           ";Database=" + (database.empty() ? MariaState("MARIA_DB") : database) +
           ";UID=" + (user.empty() ? MariaState("MARIA_USER") : user) + ";PWD=" + MariaSecret() + ";" + extra;
}

std::string SqliteConnection(const std::string &file)
{
    std::string folder = TestFolder() + "\\sqlite";
    // Fails harmlessly when the folder already exists, hence the unchecked result.
    CreateDirectoryA(folder.c_str(), nullptr);
    std::string path = folder + "\\" + file;
    // A second call with the same name therefore discards what the first one's database held.
    DeleteFileA(path.c_str());
    // The driver is a host library: it takes the Unix path.
    return "Driver={SQLite3};Database=" + UnixPath(path) + ";";
}

void ServerControl(const char *action)
{
    // A Unix process started from Windows cannot be waited for: the script
    // writes its exit status to a file, which is waited for instead.
    std::string done = TestFolder() + "\\server-control.done";
    // Must come before the process starts: a file left by an earlier run would end the wait at
    // once with that run's status.
    DeleteFileA(done.c_str());
    std::string script = WindowsPath(Env("QARNITH_PG_SCRIPT"));
    std::string command =
        "\"" + script + "\" " + Env("QARNITH_PG_STATE") + " " + action + " " + UnixPath(done);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    // CreateProcessA takes a non-const command line, hence the string's own buffer instead of
    // c_str().
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process))
        << command << ": " << GetLastError();
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Polls every 50 ms and gives up once 60000 ms of sleep are counted, that is after 1200
    // rounds.
    for (int waited = 0; GetFileAttributesA(done.c_str()) == INVALID_FILE_ATTRIBUTES; waited += 50) {
        ASSERT_LT(waited, 60000) << command << " did not finish";
        Sleep(50);
    }
    std::ifstream in(done);
    std::string status;
    std::getline(in, status);
    ASSERT_EQ(status, "0") << command;
}

namespace {

// One short-lived connection. Open may stop halfway; the null initial handles tell the destructor
// which ones were obtained.
struct Raw {
    SQLHENV Env = SQL_NULL_HENV;
    SQLHDBC Dbc = SQL_NULL_HDBC;
    SQLHSTMT Stmt = SQL_NULL_HSTMT;
    bool Open(const std::string &connection)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Env);
        // The ODBC version must be set before a connection handle can be allocated from the
        // environment.
        SQLSetEnvAttr(Env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
        SQLAllocHandle(SQL_HANDLE_DBC, Env, &Dbc);
        // In seconds, and set before connecting because it governs the connect itself.
        SQLSetConnectAttr(Dbc, SQL_ATTR_LOGIN_TIMEOUT, (SQLPOINTER)10, 0);
        SQLCHAR out[1024];
        SQLSMALLINT n;
        if (!SQL_SUCCEEDED(SQLDriverConnect(Dbc, nullptr, (SQLCHAR *)connection.c_str(), SQL_NTS, out, sizeof out,
                                            &n, SQL_DRIVER_NOPROMPT)))
            return false;
        return SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &Stmt));
    }
    ~Raw()
    {
        if (Stmt != SQL_NULL_HSTMT)
            SQLFreeHandle(SQL_HANDLE_STMT, Stmt);
        if (Dbc != SQL_NULL_HDBC) {
            SQLDisconnect(Dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, Dbc);
        }
        if (Env != SQL_NULL_HENV)
            SQLFreeHandle(SQL_HANDLE_ENV, Env);
    }
};

}  // namespace

bool RawExec(const std::string &connection, const std::string &sql)
{
    Raw raw;
    if (!raw.Open(connection))
        return false;
    SQLRETURN r = SQLExecDirect(raw.Stmt, (SQLCHAR *)sql.c_str(), SQL_NTS);
    // SQL_NO_DATA is what an UPDATE or DELETE that touches no row returns, so it counts as
    // success.
    return SQL_SUCCEEDED(r) || r == SQL_NO_DATA;
}

// A failure, an empty result and a NULL all give -1, so a stored -1 cannot be told from them.
long RawNumber(const std::string &connection, const std::string &sql)
{
    Raw raw;
    if (!raw.Open(connection) || !SQL_SUCCEEDED(SQLExecDirect(raw.Stmt, (SQLCHAR *)sql.c_str(), SQL_NTS)) ||
        !SQL_SUCCEEDED(SQLFetch(raw.Stmt)))
        return -1;
    SQLINTEGER value = -1;
    SQLLEN length = 0;
    SQLGetData(raw.Stmt, 1, SQL_C_SLONG, &value, 0, &length);
    return length == SQL_NULL_DATA ? -1 : (long)value;
}

RawHold::RawHold(const std::string &connection) : Env(nullptr), Dbc(nullptr), Stmt(nullptr)
{
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Env);
    SQLSetEnvAttr(Env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, Env, &Dbc);
    SQLCHAR out[1024];
    SQLSMALLINT n;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(Dbc, nullptr, (SQLCHAR *)connection.c_str(), SQL_NTS, out,
                                               sizeof out, &n, SQL_DRIVER_NOPROMPT)));
    // From here the first statement opens a transaction implicitly, which lasts until Commit or
    // the destructor.
    SQLSetConnectAttr(Dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
    SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &Stmt);
}

RawHold::~RawHold()
{
    SQLFreeHandle(SQL_HANDLE_STMT, Stmt);
    // Rolls back before disconnecting, as SQLDisconnect refuses while a transaction is open.
    SQLEndTran(SQL_HANDLE_DBC, Dbc, SQL_ROLLBACK);
    SQLDisconnect(Dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, Dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, Env);
}

bool RawHold::Exec(const std::string &sql)
{
    // Closes the cursor a previous query left open, which would make the next execute fail. The
    // statement handle stays usable.
    SQLFreeStmt(Stmt, SQL_CLOSE);
    return SQL_SUCCEEDED(SQLExecDirect(Stmt, (SQLCHAR *)sql.c_str(), SQL_NTS));
}

long RawHold::Number(const std::string &sql)
{
    if (!Exec(sql) || !SQL_SUCCEEDED(SQLFetch(Stmt)))
        return -1;
    SQLINTEGER value = -1;
    SQLLEN length = 0;
    SQLGetData(Stmt, 1, SQL_C_SLONG, &value, 0, &length);
    return length == SQL_NULL_DATA ? -1 : (long)value;
}

// Autocommit stays off, so the next Exec begins a new transaction.
bool RawHold::Commit()
{
    SQLFreeStmt(Stmt, SQL_CLOSE);
    return SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, Dbc, SQL_COMMIT));
}

SilentPort::SilentPort() : Socket(INVALID_SOCKET), Number(0)
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The zeroed port asks the system for a free one; getsockname below reads back which it chose.
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof at;
    EXPECT_EQ(bind(s, (sockaddr *)&at, sizeof at), 0);
    // No accept follows, so clients' connections stay in the backlog.
    EXPECT_EQ(listen(s, 8), 0);
    getsockname(s, (sockaddr *)&at, &length);
    Socket = s;
    Number = ntohs(at.sin_port);
}

SilentPort::~SilentPort()
{
    closesocket((SOCKET)Socket);
    WSACleanup();
}

// Keeps its own copy of the text and drops the type.
void CaptureLog(uint32_t, const char *text)
{
    Lines.push_back(text);
}

// A reference to the live list: later captures and ClearLog change what the caller sees, so copy
// it to compare before and after.
const std::vector<std::string> &LogLines()
{
    return Lines;
}

void ClearLog()
{
    Lines.clear();
}
