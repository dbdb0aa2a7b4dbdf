#include "audit.h"

#include <windows.h>
#include <stdint.h>

#include "services_functions.h"

namespace {

const char Source[] = "DBNames";
const uint32_t AppendMode = 2;

template <typename Function> Function Get(HMODULE module, const char *name)
{
    return (Function)(void *)GetProcAddress(module, name);
}

}  // namespace

void Audit(uint32_t type, const char *text)
{
    // The services component qarnith.dll has loaded, with a reference of
    // our own that keeps it in place while we use it. Never loaded here by
    // its bare name: that search would take one from the current folder.
    HMODULE services = nullptr;
    if (!GetModuleHandleExA(0, SERVICES_FILE_NAME, &services))
        return;
    auto start = Get<ScmFn_scmStart>(services, "scmStart");
    auto stop = Get<ScmFn_scmStop>(services, "scmStop");
    auto install = Get<ScmFn_scmEventLogInstall>(services, "scmEventLogInstall");
    auto open = Get<ScmFn_scmEventLogOpen>(services, "scmEventLogOpen");
    auto close = Get<ScmFn_scmEventLogClose>(services, "scmEventLogClose");
    auto write = Get<ScmFn_scmEventLogWriteTextV>(services, "scmEventLogWriteTextV");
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
