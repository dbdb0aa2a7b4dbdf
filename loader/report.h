// The report context and the reporting of failures to the services
// component's event log and, on request, to a message box.
#ifndef QARNITH_LOADER_REPORT_H
#define QARNITH_LOADER_REPORT_H

#include <stdint.h>

#include "status.h"

const unsigned InterfaceNameSize = 16;  // 15 characters and a NUL
const unsigned ShortCodeSize = 4;       // 3 characters and a NUL

struct ReportContextRecord {
    int32_t BootstrapHandle;
    int32_t EventLogHandle;
    char InterfaceName[InterfaceNameSize];
    char ShortCode[ShortCodeSize];
};

extern ReportContextRecord ReportContext;
extern int16_t BootstrapActive;

void SwapReportContext(int32_t bootstrapHandle, int32_t eventLogHandle, const char *interfaceName,
                       const char *shortCode, int32_t *oldBootstrapHandle, int32_t *oldEventLogHandle,
                       char *oldInterfaceName, char *oldShortCode);
Status StartBootstrap(const char *interfaceName, const char *shortCode);
void StopBootstrap();
void ReportStatus(int32_t eventType, const char *shortCode, const char *text);
void ShowStatusBox(const char *text);

// A string as a message field: a missing one prints as an empty field
// (the C runtime's printf would print "(null)").
inline const char *Field(const char *text)
{
    return text != nullptr ? text : "";
}

#endif
