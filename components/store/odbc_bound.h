// The client's own bound on every wait for a database server. A driver's
// query time-out is the server's to keep, so it bounds nothing when the
// server is frozen, its packets are lost or a commit waits for a standby
// that is gone: the store's driver calls run on a thread of their own and
// the caller stops waiting when one of them outlasts its bound. The link is
// then given up: its handles go with that thread, which frees them should
// the driver ever return, and the link is left closed for a fresh one.
#ifndef ODBC_BOUND_H
#define ODBC_BOUND_H

#include <windows.h>
#include <stdint.h>

struct OdbcLink;

// What the caller and the step's thread share; lives until both let go.
struct OdbcWatch {
    volatile LONG State;   // WatchOurs, WatchInDriver or WatchGivenUp
    volatile LONG Since;   // the tick the present driver call began
    DWORD BoundMs;         // of the present driver call
    const char *Call;      // its name, for the fault
    bool AtCommit;         // it ends a transaction that changed something
    volatile LONG Holders;
    HANDLE Done;
};

// Runs step(context) on a thread of its own, each driver call it makes on
// *link bounded as OdbcEnterDriver says. true when the step ended; false
// when a driver call outlasted its bound: the link is then that thread's,
// *link a fresh one (closed), and *call and *atCommit say which call hung.
bool OdbcBounded(OdbcLink **link, void (*step)(void *), void *context, const char **call, bool *atCommit);

template <typename Step> bool OdbcWithinBound(OdbcLink **link, Step &step, const char **call, bool *atCommit)
{
    return OdbcBounded(link, [](void *s) { (*(Step *)s)(); }, &step, call, atCommit);
}

// Around each driver call on a link: the call may take boundMs. On a link
// that was given up meanwhile the thread ends in OdbcLeaveDriver, never
// coming back to code whose caller has stopped waiting. Outside
// OdbcBounded (no watch) both do nothing.
void OdbcEnterDriver(OdbcLink *link, DWORD boundMs, const char *call, bool atCommit = false);
void OdbcLeaveDriver(OdbcLink *link);

#endif
