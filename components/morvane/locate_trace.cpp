#include "locate_trace.h"

#include <windows.h>
#include <string.h>

#include "morvane.h"
#include "paths.h"
#include "verdicts.h"

bool OpenLocatorTrace(int32_t handle, LocatorTrace *trace)
{
    trace->Handle = handle;
    trace->EventLog = 0;
    trace->Path[0] = '\0';
    char value[MAX_PATH];
    if (!EnvironmentValue(MORVANE_TRACE_VARIABLE, value, sizeof value, nullptr))
        return false;
    if (strcmp(value, "1") == 0) {
        return scmEventLogInstall(handle, MORVANE_TRACE_SOURCE, 0, 0, 1) == 0 &&
               scmEventLogOpen(handle, MORVANE_TRACE_SOURCE, &trace->EventLog, MORVANE_LOG_APPEND) == 0;
    }
    strcpy(trace->Path, value);
    return true;
}

void CloseLocatorTrace(LocatorTrace *trace)
{
    if (trace->EventLog != 0)
        scmEventLogClose(trace->Handle, &trace->EventLog);
}

void __stdcall WriteTraceStep(void *context, const MorvaneTraceStep *step)
{
    LocatorTrace *trace = (LocatorTrace *)context;
    char line[3 * MAX_PATH + 64] = "locate: ";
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
    HANDLE file = CreateFileA(trace->Path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, line, (DWORD)strlen(line), &written, nullptr);
    CloseHandle(file);
}
