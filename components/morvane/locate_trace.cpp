#include "locate_trace.h"

#include <windows.h>
#include <string.h>

#include "component_files.h"
#include "log_file.h"
#include "log_lines.h"
#include "morvane.h"
#include "verdicts.h"

namespace {

// A trace file holds nothing but trace lines.
bool TraceLine(const uint8_t *start, size_t length)
{
    return TraceLineStart(start, length);
}

}  // namespace

bool OpenLocatorTrace(int32_t handle, LocatorTrace *trace)
{
    trace->Handle = handle;
    // Zeroed before the first return, so closing after an untraced open does nothing.
    trace->EventLog = 0;
    trace->Path.clear();
    std::wstring value;
    if (!EnvironmentText(L"" MORVANE_TRACE_VARIABLE, &value))
        return false;
    if (value == L"1") {
        return scmEventLogInstall(handle, MORVANE_TRACE_SOURCE, 0, 0, 1) == 0 &&
               scmEventLogOpen(handle, MORVANE_TRACE_SOURCE, &trace->EventLog, MORVANE_LOG_APPEND) == 0;
    }
    return LongFormPath(value, &trace->Path);
}

void CloseLocatorTrace(LocatorTrace *trace)
{
    if (trace->EventLog != 0)
        scmEventLogClose(trace->Handle, &trace->EventLog);
}

void __stdcall WriteTraceStep(void *context, const MorvaneTraceStep *step)
{
    LocatorTrace *trace = (LocatorTrace *)context;
    char line[4 * 3 * MAX_PATH + 64] = TRACE_LINE_PREFIX;
    const size_t prefix = strlen(line);
    FormatTraceStep(step, line + prefix, sizeof line - prefix - 2);
    if (trace->EventLog != 0) {
        scmEventLogWriteTextV(trace->Handle, trace->EventLog, MORVANE_TRACE_EVENT_TYPE, "", line, 0, nullptr,
                              nullptr);
        return;
    }
    // Appended in one write per line, so the lines of several processes
    // never tear; a trace that cannot be written stops nothing.
    strcat(line, "\r\n");
    HANDLE file = OpenLogFile(trace->Path.c_str(), TraceLine, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, line, (DWORD)strlen(line), &written, nullptr);
    CloseHandle(file);
}
