// The report context and the reporting of failures to the services
// component's event log and, on request, to a message box.
#ifndef QARNITH_LOADER_REPORT_H
#define QARNITH_LOADER_REPORT_H

#include <stdint.h>

#include "status.h"

// Size of the buffer every failure message is formatted into; a longer
// message is cut to fit.
const unsigned MessageBufferSize = 1028;

// The event types of the services component's event log that the reports
// use.
enum EventType : int32_t {
    EventError = 1,
    EventInformation = 4,
};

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

// The one way a failure is reported: the message is formatted (%s, a null
// string an empty field, and %ld) into a buffer of MessageBufferSize bytes,
// cut to fit, and passed to ReportStatus under the event type.
void ReportFailure(EventType type, const char *shortCode, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

#endif
