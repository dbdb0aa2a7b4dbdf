// log_lines.h - the first bytes of a line of the event log and of the
// locator's trace, by which their writers know their own files, and the
// store knows a file one of them made.
#ifndef LOG_LINES_H
#define LOG_LINES_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// "2024-05-01T12:00:00.123Z ": the time an event-log line begins with.
inline bool EventLogLineStart(const uint8_t *start, size_t length)
{
    static const char Shape[] = "dddd-dd-ddTdd:dd:dd.dddZ ";
    if (length < sizeof Shape - 1)
        return false;
    for (size_t i = 0; i < sizeof Shape - 1; ++i) {
        bool digit = start[i] >= '0' && start[i] <= '9';
        if (Shape[i] == 'd' ? !digit : start[i] != (uint8_t)Shape[i])
            return false;
    }
    return true;
}

#define TRACE_LINE_PREFIX "locate: "

inline bool TraceLineStart(const uint8_t *start, size_t length)
{
    const size_t n = sizeof TRACE_LINE_PREFIX - 1;
    return length >= n && memcmp(start, TRACE_LINE_PREFIX, n) == 0;
}

#endif
