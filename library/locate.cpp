#include "locate.h"

#include <windows.h>
#include <string.h>

#include "ascii.h"
#include "component.h"
#include "glue.h"
#include "report.h"

// The module this code is linked into.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// Platform codes as the services component may spell them, after folding
// to upper case, in the order they are tried.
struct PlatformRow {
    const char *Code;
    Status Result;
    uint8_t Kind;
};

const PlatformRow Platforms[] = {
    {"W1", StatusWrongPlatform, KindNotLoaded},
    {"W3", 0, KindDecorated},
    {"W2", StatusWrongPlatform, KindNotLoaded},
    {"O3", StatusWrongPlatform, KindNotLoaded},
};

// Checks the platform the rule names; sets the record's kind on a match.
Status CheckPlatform(ComponentRecord *record, const char *rule)
{
    char *value = nullptr;
    Status status = scmVerQueryValue(ReportContext.BootstrapHandle, rule, "platform", &value);
    if (Low16(status) == 0) {
        for (char *c = value; *c != '\0'; ++c)
            *c = FoldUpper(*c);
        status = StatusUnsupported;
        for (const PlatformRow &row : Platforms) {
            if (strcmp(value, row.Code) == 0) {
                status = row.Result;
                record->Kind = row.Kind;
                break;
            }
        }
        scmFreeASCIIZ(ReportContext.BootstrapHandle, value);
    } else if (Low16(status) == StatusValueAbsent) {
        // A rule that names no platform means this one.
        record->Kind = KindDecorated;
        status = 0;
    }
    return status;
}

// A rule may match the interface library's own file: forwarding into
// ourselves would recurse until the stack overflows, so that load fails.
Status RefuseSelf(ComponentRecord *record, const char *path)
{
    if (record->Module != (ModuleHandle)&__ImageBase)
        return 0;
    FreeLibrary((HMODULE)record->Module);
    record->Module = nullptr;
    ReportFailure(EventInformation, ReportContext.ShortCode,
                  "%s: OS Status: %ld: Could not load component: %s: the binding rule names the interface library itself",
                  ReportContext.InterfaceName, 0L, path);
    return StatusLoadFailed;
}

void ReportLocateFailure(Status status, const char *rule)
{
    ReportFailure(EventInformation, ReportContext.ShortCode,
                  "%s: Status: %ld: Could not locate component using Binding Rule: %s", ReportContext.InterfaceName,
                  (long)Low16(status), rule);
}

}  // namespace

Status LocateAndLoadComponent(ComponentRecord *record, const char *rule)
{
    if (record->Module != nullptr)
        return 0;

    Status status = BootstrapActive == 0 ? Status(StatusNoBootstrap) : CheckPlatform(record, rule);
    if (Failed(status)) {
        ReportLocateFailure(status, rule);
        return status;
    }

    char *path = nullptr;
    status = scmModLocateFile(ReportContext.BootstrapHandle, nullptr, rule, &path);
    if (Failed(status)) {
        ReportLocateFailure(status, rule);
        return status;
    }
    // The path is handed back only after the load and its message are done.
    status = LoadComponent(record, path);
    if (!Failed(status))
        status = RefuseSelf(record, path);
    scmFreeASCIIZ(ReportContext.BootstrapHandle, path);
    return status;
}
