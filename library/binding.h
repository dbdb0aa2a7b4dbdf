// The database-names interface: its state, lock and binding.
#ifndef QARNITH_INTERFACE_BINDING_H
#define QARNITH_INTERFACE_BINDING_H

#include <atomic>
#include <stdint.h>

#include "interfaces.h"
#include "records.h"
#include "status.h"

enum InterfaceStateValue : uint8_t {
    StateUnbound = 0,
    StateBound = 2,
    StateDetaching = 4,
};

// Read without the lock by every exported call. Release on the write that
// publishes a bind and acquire on the read, so a caller that sees "bound"
// also sees every address the bind stored. On x86 both are plain moves.
extern std::atomic<uint8_t> InterfaceState;
extern int32_t InterfaceHandle;
extern ComponentRecord DBNamesComponent;
extern ImportEntry DBNamesImports[];

Status BindInterface(ComponentRecord *record, ImportEntry *table);
Status UnbindInterface(ComponentRecord *record);

extern "C" int __stdcall DLLMain(void *instance, uint32_t reason, void *reserved);

#endif
