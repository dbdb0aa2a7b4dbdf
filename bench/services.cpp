// A lean services component for timing the bind: it answers the way the
// tests' services double does when every call succeeds, but writes no log,
// so a measured bind is the library's own work plus the operating
// system's loads. The implementation component it hands out is the lean
// one beside the benchmark program.
#include <windows.h>
#include <stdint.h>
#include <string.h>

namespace {

LONG NextHandle = 1001;

char *HandOut(const char *text, size_t size)
{
    char *copy = (char *)HeapAlloc(GetProcessHeap(), 0, size);
    if (copy != nullptr)
        memcpy(copy, text, size);
    return copy;
}

}  // namespace

#define API extern "C" uint32_t __stdcall

API scmStart(int32_t *cell, uint32_t)
{
    *cell = InterlockedIncrement(&NextHandle) - 1;
    return 0;
}

API scmStop(int32_t *, uint32_t) { return 0; }
API scmEventLogInstall(int32_t, const char *, uint32_t, uint32_t, uint32_t) { return 0; }
API scmEventLogUninstall(uint32_t, uint32_t, uint32_t) { return 0; }

API scmEventLogOpen(int32_t, const char *, int32_t *eventLog, uint32_t)
{
    *eventLog = 7;
    return 0;
}

API scmEventLogClose(int32_t, int32_t *) { return 0; }
API scmEventLogWriteV(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, void *, void **) { return 0; }
API scmEventLogWriteTextV(int32_t, int32_t, int32_t, const char *, const char *, uint32_t, void *, void **)
{
    return 0;
}
API scmEventLogGetLastError(uint32_t, uint32_t, void *) { return 0; }

API scmVerQueryValue(int32_t, const char *, const char *, char **value)
{
    *value = HandOut("w3", 3);
    return *value != nullptr ? 0 : 8104;
}

API scmModLocateFile(int32_t, void *, const char *, char **path)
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

API scmFreeASCIIZ(int32_t, char *text)
{
    if (text != nullptr)
        HeapFree(GetProcessHeap(), 0, text);
    return 0;
}

API scmFreeVerQueryInfo(uint32_t, void *) { return 0; }
API scmGetFileVerByCompID(uint32_t, uint32_t, uint32_t, uint32_t, void *) { return 0; }
API scmGetFileVerByHandle(uint32_t, uint32_t, uint32_t, void *) { return 0; }
API scmGetFileVerByName(uint32_t, const char *, uint32_t, void *) { return 0; }
API scmGetFileVerSizeByCompID(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
API scmGetFileVerSizeByHandle(uint32_t, uint32_t, uint32_t) { return 0; }
API scmGetFileVerSizeByName(uint32_t, const char *, uint32_t) { return 0; }
API scmVerQueryInfo(uint32_t, void *, void *) { return 0; }
