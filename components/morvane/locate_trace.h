// The locator trace that MORVANE_TRACE asks for: every step of a search as
// one text line, to a file or to the event log.
#ifndef MORVANE_LOCATE_TRACE_H
#define MORVANE_LOCATE_TRACE_H

#include <stdint.h>

#include <string>

#include "morvane_trace.h"

struct LocatorTrace {
    int32_t Handle;     // the services handle the search runs under
    int32_t EventLog;   // when the trace goes to the event log; 0 otherwise
    std::wstring Path;  // when it goes to a file: MORVANE_TRACE as it stands
};

// False when MORVANE_TRACE is not set, or its target cannot be opened: the
// search goes on untraced either way.
bool OpenLocatorTrace(int32_t handle, LocatorTrace *trace);
void CloseLocatorTrace(LocatorTrace *trace);
void __stdcall WriteTraceStep(void *trace, const MorvaneTraceStep *step);

#endif
