#include "binding.h"

#include <windows.h>

#include "component.h"
#include "dbnames_functions.h"
#include "glue.h"
#include "interfaces.h"
#include "locate.h"
#include "report.h"

std::atomic<uint8_t> InterfaceState{StateUnbound};
int32_t InterfaceHandle = -2;
ComponentRecord DBNamesComponent = {KindNotLoaded, nullptr};

ImportEntry DBNamesImports[DBNAMES_COUNT + 1] = {
#define DBNAMES_ENTRY(index, name, shape, bytes, params, args) \
    {EntryFunction, #name, "_" #name "@" #bytes, index, nullptr},
    DBNAMES_FUNCTIONS(DBNAMES_ENTRY)
#undef DBNAMES_ENTRY
    {EntryTerminator, "", "", DBNAMES_COUNT, nullptr},
};

namespace {

CRITICAL_SECTION InterfaceLock;

const char *const InterfaceName = DBNamesInterfaceName;
const char *const InterfaceCode = DBNamesInterfaceCode;

}  // namespace

extern "C" int __stdcall DLLMain(void *, uint32_t reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH) {
        InitializeCriticalSection(&InterfaceLock);
    } else if (reason == DLL_PROCESS_DETACH) {
        // Retire the interface, but free and give back nothing: at process
        // exit the components may already be gone.
        InterfaceState.store(StateDetaching, std::memory_order_release);
        DeleteCriticalSection(&InterfaceLock);
    }
    return 1;
}

Status BindInterface(ComponentRecord *record, ImportEntry *table)
{
    if (InterfaceState.load(std::memory_order_acquire) == StateDetaching)
        return StatusDetaching;

    EnterCriticalSection(&InterfaceLock);
    Status status = 0;
    // Another thread may have completed the bind while this one waited.
    if (record->Kind == KindNotLoaded) {
        status = StartBootstrap(InterfaceName, InterfaceCode);
        if (!Failed(status))
            status = scmStart(&InterfaceHandle, 0);
        if (!Failed(status))
            status = LocateAndLoadComponent(record, DBNamesRule);
        status = FinishLoad(record, table, DBNAMES_COUNT, status, InterfaceName, InterfaceCode);
    }
    if (!Failed(status))
        InterfaceState.store(StateBound, std::memory_order_release);
    LeaveCriticalSection(&InterfaceLock);
    return status;
}

Status UnbindInterface(ComponentRecord *record)
{
    EnterCriticalSection(&InterfaceLock);
    InterfaceState.store(StateUnbound, std::memory_order_release);
    if (record->Kind == KindNotLoaded) {
        LeaveCriticalSection(&InterfaceLock);
        return 0;
    }
    Status result = scmStop(&InterfaceHandle, 0);
    FreeComponent(record);
    StopBootstrap();
    record->Kind = KindNotLoaded;
    LeaveCriticalSection(&InterfaceLock);
    return result;
}
