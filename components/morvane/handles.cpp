// Services handles (scmStart, scmStop) and the handle tables behind them.
#include "handles.h"

#include "morvane.h"

namespace {

const uint32_t SlotBits = 10;
const uint32_t GenerationBits = 16;
const uint32_t TagShift = SlotBits + GenerationBits;

HandleTable ServicesHandles = HANDLE_TABLE(1);

int32_t Compose(const HandleTable *table, uint32_t slot)
{
    return (int32_t)((table->Tag << TagShift) | ((uint32_t)table->Generation[slot] << SlotBits) | slot);
}

// The slot a handle names, when it names a live one of this table.
bool Decompose(const HandleTable *table, int32_t handle, uint32_t *slot)
{
    if (handle <= 0)
        return false;
    uint32_t value = (uint32_t)handle;
    uint32_t s = value & (HandleSlots - 1);
    uint32_t generation = (value >> SlotBits) & ((1u << GenerationBits) - 1);
    if ((value >> TagShift) != table->Tag || !table->Live[s] || table->Generation[s] != generation)
        return false;
    *slot = s;
    return true;
}

}  // namespace

bool IssueHandle(HandleTable *table, int32_t *handle, uint32_t *slot)
{
    AcquireSRWLockExclusive(&table->Lock);
    bool issued = false;
    // Round robin, so a slot just given back is the last to be reused.
    for (uint32_t i = 0; i < HandleSlots && !issued; ++i) {
        uint32_t s = (table->Cursor + i) % HandleSlots;
        if (table->Live[s])
            continue;
        uint16_t generation = (uint16_t)(table->Generation[s] + 1);
        table->Generation[s] = generation == 0 ? 1 : generation;
        table->Live[s] = 1;
        table->Cursor = (s + 1) % HandleSlots;
        *handle = Compose(table, s);
        if (slot != nullptr)
            *slot = s;
        issued = true;
    }
    ReleaseSRWLockExclusive(&table->Lock);
    return issued;
}

bool FindHandle(HandleTable *table, int32_t handle, uint32_t *slot)
{
    AcquireSRWLockShared(&table->Lock);
    uint32_t s = 0;
    bool found = Decompose(table, handle, &s);
    ReleaseSRWLockShared(&table->Lock);
    if (found && slot != nullptr)
        *slot = s;
    return found;
}

bool ReleaseHandle(HandleTable *table, int32_t handle)
{
    AcquireSRWLockExclusive(&table->Lock);
    uint32_t s = 0;
    bool found = Decompose(table, handle, &s);
    if (found)
        table->Live[s] = 0;
    ReleaseSRWLockExclusive(&table->Lock);
    return found;
}

bool ServicesHandleValid(int32_t handle)
{
    return FindHandle(&ServicesHandles, handle, nullptr);
}

// The second argument is reserved: qarnith.dll passes 0, and the 1 it may
// pass to scmStop concerns only its own glue.
extern "C" uint32_t __stdcall scmStart(int32_t *cell, uint32_t)
{
    if (cell == nullptr)
        return Morvane_StatusScmBadArgument;
    int32_t handle;
    if (!IssueHandle(&ServicesHandles, &handle, nullptr))
        return Morvane_StatusScmNoRoom;
    *cell = handle;
    return 0;
}

extern "C" uint32_t __stdcall scmStop(int32_t *cell, uint32_t)
{
    if (cell == nullptr)
        return Morvane_StatusScmBadArgument;
    return ReleaseHandle(&ServicesHandles, *cell) ? 0 : Morvane_StatusScmBadHandle;
}
