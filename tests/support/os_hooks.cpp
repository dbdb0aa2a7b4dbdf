// Observing the library's calls to the operating system by patching the
// import address table of the module under test.
#include <stdio.h>
#include <string.h>

#include "harness.h"
#include "log_format.h"

// Redirects a module's imported system calls to hooks that log them and then forward them or
// answer in their place, as Os directs. HookOsCalls looks up the real functions first and then has
// Patch overwrite the module's import slots, so the hooks have somewhere to forward to from the
// first call on. Os is shared by all hooks and starts zeroed: no load fails, no box is shown and
// no lock is logged. The patches sit in the loaded image, so a library that was unloaded and
// loaded again must be hooked again.
OsControl Os;

namespace {

// The real functions, from the system DLLs themselves: a patched import
// table must never be read back as the "real" address.
decltype(&LoadLibraryA) RealLoadLibraryA;
decltype(&GetProcAddress) RealGetProcAddress;
decltype(&FreeLibrary) RealFreeLibrary;
decltype(&SetErrorMode) RealSetErrorMode;
decltype(&MessageBoxA) RealMessageBoxA;
// The hooks below run inside a test program whose own import table may be
// the one patched (tests linking the core): they must not call back into it.
decltype(&EnterCriticalSection) RealEnterCriticalSection;
decltype(&LeaveCriticalSection) RealLeaveCriticalSection;
decltype(&DeleteCriticalSection) RealDeleteCriticalSection;
decltype(&GetShortPathNameW) RealGetShortPathNameW;

// Does its work once, with RealLoadLibraryA as the mark. It has to run before the first Patch,
// because its opening calls still go through this program's own import table.
void FindRealFunctions()
{
    if (RealLoadLibraryA != nullptr)
        return;
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    // Loaded rather than looked up, since a console program may not have user32 in memory yet. The
    // reference is kept, so the address of MessageBoxA stays valid.
    HMODULE user = LoadLibraryA("user32.dll");
    RealGetProcAddress = (decltype(RealGetProcAddress))(void *)GetProcAddress(kernel, "GetProcAddress");
    RealLoadLibraryA = (decltype(RealLoadLibraryA))(void *)RealGetProcAddress(kernel, "LoadLibraryA");
    RealFreeLibrary = (decltype(RealFreeLibrary))(void *)RealGetProcAddress(kernel, "FreeLibrary");
    RealSetErrorMode = (decltype(RealSetErrorMode))(void *)RealGetProcAddress(kernel, "SetErrorMode");
    RealMessageBoxA = (decltype(RealMessageBoxA))(void *)RealGetProcAddress(user, "MessageBoxA");
    RealEnterCriticalSection = (decltype(RealEnterCriticalSection))(void *)RealGetProcAddress(kernel, "EnterCriticalSection");
    RealLeaveCriticalSection = (decltype(RealLeaveCriticalSection))(void *)RealGetProcAddress(kernel, "LeaveCriticalSection");
    RealDeleteCriticalSection = (decltype(RealDeleteCriticalSection))(void *)RealGetProcAddress(kernel, "DeleteCriticalSection");
    RealGetShortPathNameW = (decltype(RealGetShortPathNameW))(void *)RealGetProcAddress(kernel, "GetShortPathNameW");
}

// Gives the part after the last backslash, "morvane.dll" for "C:\fixtures\full\morvane.dll", so
// log lines do not depend on the folder.
std::string BaseName(HMODULE module)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(module, path, sizeof path);
    const char *slash = strrchr(path, '\\');
    return slash != nullptr ? slash + 1 : path;
}

DWORD WINAPI HookGetShortPathNameW(LPCWSTR path, LPWSTR shortPath, DWORD size)
{
    if (Os.NoShortNames) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    return RealGetShortPathNameW(path, shortPath, size);
}

HMODULE WINAPI HookLoadLibraryA(LPCSTR path)
{
    // Read before the real load, so the line shows the error mode the caller had in force for it.
    UINT mode = GetErrorMode();
    FixtureLogFormat(FX_LINE_LoadLibraryA, path, mode);
    if (Os.FailLoadMatch != nullptr && strstr(path, Os.FailLoadMatch) != nullptr) {
        // Set after the logging, so nothing here can replace the error before the caller reads it.
        // The refused load is in the log all the same.
        SetLastError(Os.FailLoadError);
        return nullptr;
    }
    return RealLoadLibraryA(path);
}

FARPROC WINAPI HookGetProcAddress(HMODULE module, LPCSTR name)
{
    // A value below 0x10000 is an ordinal, not a pointer to text: ordinal 12 arrives as address
    // 0x0000000C, and printing it as a string would read invalid memory.
    if (HIWORD((uintptr_t)name) == 0)
        FixtureLogFormat(FX_LINE_GetProcAddressOrdinal, BaseName(module).c_str(), (unsigned)(uintptr_t)name);
    else
        FixtureLogFormat(FX_LINE_GetProcAddress, BaseName(module).c_str(), name);
    return RealGetProcAddress(module, name);
}

BOOL WINAPI HookFreeLibrary(HMODULE module)
{
    // The name is taken before the real call, because dropping the last reference unloads the
    // module and its handle no longer names anything.
    FixtureLogFormat(FX_LINE_FreeLibrary, BaseName(module).c_str());
    return RealFreeLibrary(module);
}

UINT WINAPI HookSetErrorMode(UINT mode)
{
    FixtureLogFormat(FX_LINE_SetErrorMode, mode);
    return RealSetErrorMode(mode);
}

int WINAPI HookMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style)
{
    FixtureLogFormat(FX_LINE_MessageBoxA, owner ? "owner" : FX_NULL, text, caption, style);
    // Without the real box the caller gets IDOK at once, as if the user had pressed OK, so a run
    // does not wait for anyone.
    return Os.RealMessageBox ? RealMessageBoxA(owner, text, caption, style) : IDOK;
}

// The library's own lock calls; logged only when asked for, since a bound
// call must take no lock at all.
void WINAPI HookEnterCriticalSection(LPCRITICAL_SECTION section)
{
    // Logged before the wait, so these lines show the order of the attempts, not the order in
    // which threads got the section.
    if (Os.LogLocks)
        FixtureLogFormat(FX_LINE_EnterCriticalSection, (void *)section);
    RealEnterCriticalSection(section);
}

void WINAPI HookLeaveCriticalSection(LPCRITICAL_SECTION section)
{
    if (Os.LogLocks)
        FixtureLogFormat(FX_LINE_LeaveCriticalSection, (void *)section);
    RealLeaveCriticalSection(section);
}

void WINAPI HookDeleteCriticalSection(LPCRITICAL_SECTION section)
{
    if (Os.LogLocks)
        FixtureLogFormat(FX_LINE_DeleteCriticalSection, (void *)section);
    RealDeleteCriticalSection(section);
}

// Finds the function by name in the module's import table and replaces the address in its slot.
// Only calls made through that table are redirected; an address got from GetProcAddress is not.
bool Patch(HMODULE module, const char *dll, const char *function, void *replacement)
{
    BYTE *base = (BYTE *)module;
    IMAGE_NT_HEADERS *nt = (IMAGE_NT_HEADERS *)(base + ((IMAGE_DOS_HEADER *)base)->e_lfanew);
    IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0)
        return false;
    bool patched = false;
    for (IMAGE_IMPORT_DESCRIPTOR *d = (IMAGE_IMPORT_DESCRIPTOR *)(base + dir.VirtualAddress); d->Name != 0; ++d) {
        // Without OriginalFirstThunk there are no names left to compare, as the loader has
        // overwritten the other table with addresses.
        if (_stricmp((const char *)(base + d->Name), dll) != 0 || d->OriginalFirstThunk == 0)
            continue;
        IMAGE_THUNK_DATA *names = (IMAGE_THUNK_DATA *)(base + d->OriginalFirstThunk);
        IMAGE_THUNK_DATA *slots = (IMAGE_THUNK_DATA *)(base + d->FirstThunk);
        // The two tables run in parallel, entry for entry, so both pointers must advance together,
        // also past skipped entries.
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            IMAGE_IMPORT_BY_NAME *byName = (IMAGE_IMPORT_BY_NAME *)(base + names->u1.AddressOfData);
            if (strcmp((const char *)byName->Name, function) != 0)
                continue;
            DWORD old;
            // The import table may lie in read-only memory, so the page is opened for the write
            // and then given its former protection back.
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old);
            slots->u1.Function = (uintptr_t)replacement;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
            patched = true;
        }
    }
    return patched;
}

}  // namespace

// Each function adds 1 if it was patched and 0 if the module does not import it by name, so the
// result is at most 9.
int HookOsCalls(HMODULE module)
{
    FindRealFunctions();
    int n = 0;
    n += Patch(module, "KERNEL32.dll", "LoadLibraryA", (void *)HookLoadLibraryA);
    n += Patch(module, "KERNEL32.dll", "GetProcAddress", (void *)HookGetProcAddress);
    n += Patch(module, "KERNEL32.dll", "FreeLibrary", (void *)HookFreeLibrary);
    n += Patch(module, "KERNEL32.dll", "SetErrorMode", (void *)HookSetErrorMode);
    n += Patch(module, "USER32.dll", "MessageBoxA", (void *)HookMessageBoxA);
    n += Patch(module, "KERNEL32.dll", "EnterCriticalSection", (void *)HookEnterCriticalSection);
    n += Patch(module, "KERNEL32.dll", "LeaveCriticalSection", (void *)HookLeaveCriticalSection);
    n += Patch(module, "KERNEL32.dll", "DeleteCriticalSection", (void *)HookDeleteCriticalSection);
    n += Patch(module, "KERNEL32.dll", "GetShortPathNameW", (void *)HookGetShortPathNameW);
    return n;
}
