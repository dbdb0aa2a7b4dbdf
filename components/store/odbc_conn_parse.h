// Reading an ODBC connection string ("key=value;key={braced;value};"),
// pure: bytes in, text out, no <windows.h>, so the host's fuzz build
// compiles this very file.
#ifndef ODBC_CONN_PARSE_H
#define ODBC_CONN_PARSE_H

#include <stddef.h>
#include <string>

// The string with the value of every secret attribute (PWD, Password, in
// any letter case, braced or not) replaced by "***". A brace left open
// hides everything after it, since the driver's reading of it is unknown.
std::string OdbcMaskSecrets(const char *text, size_t length);

// The value of the first attribute named `key` (any letter case; braces
// taken off, "}}" read as "}"); false when there is none.
bool OdbcAttribute(const char *text, size_t length, const char *key, std::string *value);

#endif
