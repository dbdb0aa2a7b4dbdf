// File version information, by file name or by the handle of a loaded
// module: the raw version block that GetFileVersionInfoA gives, to be read
// with VerQueryValueA. Component ids are no concept of this component, so
// the two "ByCompID" functions answer "not supported".
#include <windows.h>

#include "handles.h"
#include "morvane.h"

namespace {

// A file that cannot be opened and one without a version block give the same status, and *size is
// then 0.
uint32_t SizeByName(const char *path, uint32_t *size)
{
    if (path == nullptr || size == nullptr)
        return Morvane_StatusScmBadArgument;
    DWORD ignored;
    *size = GetFileVersionInfoSizeA(path, &ignored);
    return *size != 0 ? 0 : Morvane_StatusScmNoVersionInfo;
}

// Asks for the size first, so a file without version information is reported before a null buffer,
// and a null buffer before one that is too small.
uint32_t ByName(const char *path, uint32_t size, void *buffer)
{
    uint32_t needed;
    uint32_t status = SizeByName(path, &needed);
    if (status != 0)
        return status;
    if (buffer == nullptr)
        return Morvane_StatusScmBadArgument;
    if (size < needed)
        return Morvane_StatusScmBufferTooSmall;
    return GetFileVersionInfoA(path, 0, size, buffer) ? 0 : Morvane_StatusScmNoVersionInfo;
}

bool ModulePath(void *module, char *path)
{
    // GetModuleFileNameA would take null as the program's own file and so answer for the wrong
    // module.
    if (module == nullptr)
        return false;
    DWORD length = GetModuleFileNameA((HMODULE)module, path, MAX_PATH);
    // A path that does not fit is cut and its length given as MAX_PATH, so only a smaller length
    // means a whole path.
    return length > 0 && length < MAX_PATH;
}

}  // namespace

extern "C" uint32_t __stdcall scmGetFileVerSizeByName(int32_t handle, const char *path, uint32_t *size)
{
    // The handle is checked before the other arguments, so a bad one decides the status whatever
    // they are.
    if (!ServicesHandleValid(handle))
        return Morvane_StatusScmBadHandle;
    return SizeByName(path, size);
}

extern "C" uint32_t __stdcall scmGetFileVerByName(int32_t handle, const char *path, uint32_t size, void *buffer)
{
    if (!ServicesHandleValid(handle))
        return Morvane_StatusScmBadHandle;
    return ByName(path, size, buffer);
}

extern "C" uint32_t __stdcall scmGetFileVerSizeByHandle(int32_t handle, void *module, uint32_t *size)
{
    if (!ServicesHandleValid(handle))
        return Morvane_StatusScmBadHandle;
    char path[MAX_PATH];
    // A module whose path cannot be had in full counts as a bad argument, as a null one does;
    // *size is then left as it was.
    if (!ModulePath(module, path))
        return Morvane_StatusScmBadArgument;
    return SizeByName(path, size);
}

extern "C" uint32_t __stdcall scmGetFileVerByHandle(int32_t handle, void *module, uint32_t size, void *buffer)
{
    if (!ServicesHandleValid(handle))
        return Morvane_StatusScmBadHandle;
    char path[MAX_PATH];
    // From here on the module's file on disk is read by name, not its image in memory.
    if (!ModulePath(module, path))
        return Morvane_StatusScmBadArgument;
    return ByName(path, size, buffer);
}

// Even an invalid handle gets this answer, since no argument is looked at.
extern "C" uint32_t __stdcall scmGetFileVerByCompID(int32_t, uint32_t, uint16_t, uint32_t, void *)
{
    return Morvane_StatusScmNotSupported;
}

// The caller's size is not written.
extern "C" uint32_t __stdcall scmGetFileVerSizeByCompID(int32_t, uint32_t, uint16_t, uint32_t *)
{
    return Morvane_StatusScmNotSupported;
}
