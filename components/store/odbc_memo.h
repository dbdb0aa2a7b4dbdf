// What a call of this process found when it could not reach a database
// server, kept for the rest of the command: the hint after a failure and
// the doctor report it instead of waiting out the bound a second time. The
// component and the program each link the store library, so the note lives
// in the process's environment, the one thing both copies share; it names
// this process and the connection string (as a hash, never the string).
#ifndef ODBC_MEMO_H
#define ODBC_MEMO_H

#include <string>

#include "odbc_link.h"

// How long a note holds: a command's own calls come one after another.
const unsigned OdbcMemoHoldMs = 30000;

void OdbcMemoUnreachable(const std::wstring &connection, const OdbcFault &fault);
void OdbcMemoReached(const std::wstring &connection);
// The fault a call of this process found within OdbcMemoHoldMs, and how
// long ago; false when there is none for this connection string.
bool OdbcMemoRecall(const std::wstring &connection, OdbcFault *fault, unsigned *agoMs);

// A change of this process whose commit got no answer, and the command
// that shows whether it was made ("dbnames info NAME"): the hint after the
// failure says so.
void OdbcMemoUnknownCommit(const std::wstring &connection, const std::string &check);
bool OdbcMemoRecallUnknownCommit(const std::wstring &connection, std::string *check);

#endif
