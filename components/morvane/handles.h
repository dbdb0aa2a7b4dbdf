// Tables of handles: each handle names a slot and the generation of that
// slot, so a handle given back is refused even after its slot is reused.
#ifndef MORVANE_HANDLES_H
#define MORVANE_HANDLES_H

#include <windows.h>
#include <stdint.h>

const uint32_t HandleSlots = 1024;

struct HandleTable {
    SRWLOCK Lock;
    uint32_t Tag;  // tells a services handle from an event-log handle
    uint32_t Cursor;
    uint16_t Generation[HandleSlots];
    uint8_t Live[HandleSlots];
};

#define HANDLE_TABLE(tag) {SRWLOCK_INIT, tag, 0, {}, {}}

// Each returns false when there is no free slot, or the handle is unknown.
bool IssueHandle(HandleTable *table, int32_t *handle, uint32_t *slot);
bool FindHandle(HandleTable *table, int32_t handle, uint32_t *slot);
bool ReleaseHandle(HandleTable *table, int32_t handle);

bool ServicesHandleValid(int32_t handle);

#endif
