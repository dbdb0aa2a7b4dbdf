// The loader's entry into the DLL. The C runtime's start-up code calls
// DllMain; the library's own entry routine is DLLMain, also exported.
#include <windows.h>

#include "binding.h"
#include "environment.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    // The box setting is read from the environment as it stands at attach.
    if (reason == DLL_PROCESS_ATTACH)
        TakeEnvironmentSnapshot();
    return DLLMain(instance, reason, reserved);
}
