// A lean services component for timing the bind: it answers the way the
// tests' services double does when every call succeeds, but writes no log,
// so a measured bind is the library's own work plus the operating
// system's loads. The implementation component it hands out is the lean
// one beside the benchmark program. One function per row of the list; the
// few that hand something out do it in Serve.
#include <windows.h>
#include <stdint.h>
#include <string.h>

#include "raw_slots.h"
#include "services_functions.h"

namespace {

LONG NextHandle = 1001;

char *HandOut(const char *text, size_t size)
{
    char *copy = (char *)HeapAlloc(GetProcessHeap(), 0, size);
    if (copy != nullptr)
        memcpy(copy, text, size);
    return copy;
}

template <typename T> T *Cell(uint32_t slot) { return (T *)(uintptr_t)slot; }

uint32_t Locate(char **path)
{
    char file[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, file, MAX_PATH);
    char *slash = length > 0 && length < MAX_PATH ? strrchr(file, '\\') : nullptr;
    static const char name[] = "\\benchimpl.dll";
    if (slash == nullptr || (size_t)(slash - file) + sizeof name > sizeof file)
        return 8120;
    memcpy(slash, name, sizeof name);
    *path = HandOut(file, strlen(file) + 1);
    return *path != nullptr ? 0 : 8104;
}

uint32_t Serve(ServicesPosition id, const uint32_t *slot)
{
    switch (id) {
    case ServicesPosition_scmStart: *Cell<int32_t>(slot[0]) = InterlockedIncrement(&NextHandle) - 1; return 0;
    case ServicesPosition_scmEventLogOpen: *Cell<int32_t>(slot[2]) = 7; return 0;
    case ServicesPosition_scmVerQueryValue: {
        char **value = Cell<char *>(slot[3]);
        *value = HandOut("w3", 3);
        return *value != nullptr ? 0 : 8104;
    }
    case ServicesPosition_scmModLocateFile: return Locate(Cell<char *>(slot[3]));
    case ServicesPosition_scmFreeASCIIZ:
        if (slot[1] != 0)
            HeapFree(GetProcessHeap(), 0, Cell<char>(slot[1]));
        return 0;
    default: return 0;
    }
}

}  // namespace

// A writer's eighth slot is its list of further arguments: not looked at.
#define BENCH_SERVICE(index, name, shape, bytes, params, args)           \
    extern "C" uint32_t __stdcall name(RAW_##bytes)                      \
    {                                                                    \
        const uint32_t slot[] = {SLOTS_##bytes};                         \
        return Serve(ServicesPosition_##name, slot);                     \
    }
SERVICES_FUNCTIONS(BENCH_SERVICE)
