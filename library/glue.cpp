#include "glue.h"

#include <stdarg.h>

#include "call.h"
#include "list_checks.h"
#include "component.h"
#include "interfaces.h"
#include "report.h"

ComponentRecord ServicesComponent = {KindNotLoaded, nullptr};
int32_t StartCount = 0;

ImportEntry ServicesImports[ServicesCount + 1] = {
#define SERVICES_ENTRY(index, name, shape, bytes, params, args) {EntryFunction, #name, "", index, nullptr},
    SERVICES_FUNCTIONS(SERVICES_ENTRY)
#undef SERVICES_ENTRY
    {EntryTerminator, "", "", ServicesCount, nullptr},
};

namespace {

const char *const ServicesName = ServicesInterfaceName;
const char *const ServicesCode = ServicesInterfaceCode;

// The first two steps of every glue call: load the component when it is not
// loaded, then find the function's address. A non-zero result ends the call.
Status Resolve(ServicesIndex index, void **address)
{
    if (ServicesComponent.Kind == KindNotLoaded) {
        Status status = LoadServices(ServicesFileName, &ServicesComponent, ServicesImports);
        if (Failed(status))
            return status;
    }
    *address = ServicesImports[index].Address;
    return *address == nullptr ? StatusNotAvailable : 0;
}

// Makes the call when the first two steps let it; false when they ended it
// and nothing reached the component.
template <typename... A> bool Reach(Status *status, ServicesIndex index, A... args)
{
    void *address;
    *status = Resolve(index, &address);
    if (*status != 0)
        return false;
    *status = CallAddress(address, args...);
    return true;
}

template <typename... A> Status Forward(ServicesIndex index, A... args)
{
    Status status;
    Reach(&status, index, args...);
    return status;
}

// The component's writers take the seven fixed arguments and, as an eighth,
// the address of a cell that holds the address of the further arguments.
template <typename... A> Status ForwardWriter(ServicesIndex index, va_list more, A... fixed)
{
    void *cell = (void *)more;
    return Forward(index, fixed..., &cell);
}

}  // namespace

#define GLUE_Plain(index, name, params, args) \
    Status name params { return Forward(ServicesIndex_##name, PASS args); }
#define GLUE_Start(index, name, params, args)
#define GLUE_Stop(index, name, params, args)
#define SEVENTH(a1, a2, a3, a4, a5, a6, a7) a7
#define GLUE_Writer(index, name, params, args)                               \
    Status name SERVICES_GLUE_PARAMS(Writer, params)                         \
    {                                                                        \
        va_list more;                                                        \
        va_start(more, SEVENTH args);                                        \
        Status status = ForwardWriter(ServicesIndex_##name, more, PASS args); \
        va_end(more);                                                        \
        return status;                                                       \
    }
#define PASS(...) __VA_ARGS__
#define SERVICES_GLUE(index, name, shape, bytes, params, args) GLUE_##shape(index, name, params, args)
SERVICES_FUNCTIONS(SERVICES_GLUE)
#undef SERVICES_GLUE

Status scmStart(int32_t *cell, uint32_t reserved)
{
    Status status;
    // Counted whatever it returned: a failed start may still hold a handle.
    if (Reach(&status, ServicesIndex_scmStart, cell, reserved))
        ++StartCount;
    return status;
}

Status scmStop(int32_t *cell, uint32_t option)
{
    Status status;
    if (!Reach(&status, ServicesIndex_scmStop, cell, option))
        return status;
    if (!Failed(status))
        --StartCount;
    // Option 1 keeps the component loaded after the last handle.
    if (StartCount == 0 && option != 1 && ServicesComponent.Kind != KindNotLoaded)
        UnloadServices(&ServicesComponent);
    return status;
}

Status LoadServices(const char *fileName, ComponentRecord *record, ImportEntry *table)
{
    int32_t savedHandle;
    int32_t savedEventLog;
    char savedName[InterfaceNameSize];
    char savedCode[ShortCodeSize];
    SwapReportContext(-1, 0, ServicesName, ServicesCode, &savedHandle, &savedEventLog, savedName, savedCode);

    Status status = 0;
    if (record->Kind == KindNotLoaded) {
        // Marked before the load: a report made during the load re-enters
        // the glue's writer, which must not start a second load.
        record->Kind = KindDecorated;
        status = LoadSearchedComponent(record, fileName);
    }
    status = FinishLoad(record, table, ServicesCount, status, ServicesName, ServicesCode);

    SwapReportContext(savedHandle, savedEventLog, savedName, savedCode, nullptr, nullptr, nullptr, nullptr);
    return status;
}

void UnloadServices(ComponentRecord *record)
{
    if (record->Kind == KindNotLoaded)
        return;
    FreeComponent(record);
    // The writers are reached while a later load reports its failures; with
    // no address they answer 8005 instead of entering the freed module.
    ServicesImports[ServicesIndex_scmEventLogWriteV].Address = nullptr;
    ServicesImports[ServicesIndex_scmEventLogWriteTextV].Address = nullptr;
    record->Kind = KindNotLoaded;
}
