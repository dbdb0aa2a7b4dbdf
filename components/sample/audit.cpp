#include "audit.h"

#include <windows.h>
#include <stdint.h>

namespace {

const char Source[] = "DBNames";
const uint32_t AppendMode = 2;

typedef uint32_t(__stdcall *StartFunction)(int32_t *, uint32_t);
typedef uint32_t(__stdcall *InstallFunction)(int32_t, const char *, uint32_t, uint32_t, uint32_t);
typedef uint32_t(__stdcall *OpenFunction)(int32_t, const char *, int32_t *, uint32_t);
typedef uint32_t(__stdcall *CloseFunction)(int32_t, int32_t *);
typedef uint32_t(__stdcall *WriteFunction)(int32_t, int32_t, uint32_t, const char *, const char *, uint32_t, void *,
                                           const uint32_t *const *);

}  // namespace

void Audit(uint32_t type, const char *text)
{
    // The services component is the one beside the application, the same
    // file qarnith.dll loads; holding a reference of our own keeps it in
    // place while we use it.
    HMODULE services = LoadLibraryA("morvane.dll");
    if (services == nullptr)
        return;
    StartFunction start = (StartFunction)(void *)GetProcAddress(services, "scmStart");
    StartFunction stop = (StartFunction)(void *)GetProcAddress(services, "scmStop");
    InstallFunction install = (InstallFunction)(void *)GetProcAddress(services, "scmEventLogInstall");
    OpenFunction open = (OpenFunction)(void *)GetProcAddress(services, "scmEventLogOpen");
    CloseFunction close = (CloseFunction)(void *)GetProcAddress(services, "scmEventLogClose");
    WriteFunction write = (WriteFunction)(void *)GetProcAddress(services, "scmEventLogWriteTextV");
    int32_t handle = -1;
    if (start && stop && install && open && close && write && start(&handle, 0) == 0) {
        int32_t log = 0;
        if (install(handle, Source, 0, 0, 1) == 0 && open(handle, Source, &log, AppendMode) == 0) {
            const uint32_t *none = nullptr;
            write(handle, log, type, "", text, 0, nullptr, &none);
            close(handle, &log);
        }
        stop(&handle, 0);
    }
    FreeLibrary(services);
}
