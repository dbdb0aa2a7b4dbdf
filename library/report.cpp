#include "report.h"

#include <windows.h>
#include <stdarg.h>
#include <string.h>

#include "display_list_parse.h"
#include "environment.h"
#include "format.h"
#include "glue.h"

ReportContextRecord ReportContext = {-1, 0, "", ""};
int16_t BootstrapActive = 0;

namespace {

const char EventSource[] = "BootstrapLdr";

// Copies at most size-1 characters and fills the rest of the array with NUL.
void CopyField(char *target, const char *source, size_t size)
{
    strncpy(target, source, size - 1);
    target[size - 1] = '\0';
}

}  // namespace

void SwapReportContext(int32_t bootstrapHandle, int32_t eventLogHandle, const char *interfaceName,
                       const char *shortCode, int32_t *oldBootstrapHandle, int32_t *oldEventLogHandle,
                       char *oldInterfaceName, char *oldShortCode)
{
    if (oldBootstrapHandle != nullptr)
        *oldBootstrapHandle = ReportContext.BootstrapHandle;
    if (oldEventLogHandle != nullptr)
        *oldEventLogHandle = ReportContext.EventLogHandle;
    if (oldInterfaceName != nullptr)
        CopyField(oldInterfaceName, ReportContext.InterfaceName, InterfaceNameSize);
    if (oldShortCode != nullptr)
        CopyField(oldShortCode, ReportContext.ShortCode, ShortCodeSize);

    ReportContext.BootstrapHandle = bootstrapHandle;
    ReportContext.EventLogHandle = eventLogHandle;
    CopyField(ReportContext.InterfaceName, interfaceName, InterfaceNameSize);
    CopyField(ReportContext.ShortCode, shortCode, ShortCodeSize);
}

Status StartBootstrap(const char *interfaceName, const char *shortCode)
{
    int32_t handle = -1;
    int32_t eventLog = 0;
    Status status = scmStart(&handle, 0);
    if (!Failed(status))
        status = scmEventLogInstall(handle, EventSource, 0, 0, 1);
    if (!Failed(status))
        status = scmEventLogOpen(handle, EventSource, &eventLog, 2);
    // The context is installed whatever failed: the reports of the bind
    // that follows go out under this interface's name.
    SwapReportContext(handle, eventLog, interfaceName, shortCode, nullptr, nullptr, nullptr, nullptr);
    BootstrapActive = 1;
    return status;
}

void StopBootstrap()
{
    if (BootstrapActive == 1) {
        scmEventLogClose(ReportContext.BootstrapHandle, &ReportContext.EventLogHandle);
        scmStop(&ReportContext.BootstrapHandle, 0);
        BootstrapActive = 0;
    }
    SwapReportContext(-1, 0, "", "", nullptr, nullptr, nullptr, nullptr);
}

void ReportStatus(int32_t eventType, const char *shortCode, const char *text)
{
    scmEventLogWriteTextV(ReportContext.BootstrapHandle, ReportContext.EventLogHandle, eventType, "", text, 0,
                          nullptr);
    const char *list = DisplayErrorsValue();
    if (list == nullptr || shortCode[0] == '\0')
        return;
    if (ListNamesCode(list, shortCode))
        ShowStatusBox(text);
}

void ReportFailure(EventType type, const char *shortCode, const char *format, ...)
{
    char message[MessageBufferSize];
    va_list args;
    va_start(args, format);
    FormatTextV(message, sizeof message, format, args);
    va_end(args);
    ReportStatus(type, shortCode, message);
}

void ShowStatusBox(const char *text)
{
    MessageBoxA(nullptr, text, EventSource, MB_TASKMODAL);
}
