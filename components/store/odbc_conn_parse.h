// Reading an ODBC connection string ("key=value;key={braced;value};"),
// pure: bytes in, text out, no <windows.h>, so the host's fuzz build
// compiles this very file.
#ifndef ODBC_CONN_PARSE_H
#define ODBC_CONN_PARSE_H

#include <stddef.h>
#include <string>

// The string with every secret the tested drivers take replaced by "***":
// the value of a password attribute (PWD, Password, in any letter case,
// braced or not); a password keyword inside pqopt={...}, the options
// psqlODBC hands to libpq ("password = x" or "password='x y'"); and in any
// value, the password of a URI's user part (scheme://user:password@host)
// and a password parameter of its query (?password=x). A brace left open
// hides everything after it, since the driver's reading of it is unknown.
std::string OdbcMaskSecrets(const char *text, size_t length);

// The key of the first attribute the string gives twice (in any letter
// case, or by two of its names: PWD and Password, UID and User, Server and
// Host, Database and Dbname), false when none is: the drivers differ on
// which one they take.
bool OdbcRepeatedAttribute(const char *text, size_t length, std::string *key);
// What is said of it.
std::string OdbcRepeatedText(const std::string &key);

// The value of the first attribute named `key` (any letter case; braces
// taken off, "}}" read as "}"); false when there is none.
bool OdbcAttribute(const char *text, size_t length, const char *key, std::string *value);

#endif
