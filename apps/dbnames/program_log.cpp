#include "program_log.h"

#include <windows.h>

#include "audit.h"
#include "chain.h"
#include "odbc_names.h"
#include "services_functions.h"

void ProgramLog(uint32_t type, const char *text)
{
    // The component's writer uses the services component already in the
    // process. dbnames may not have bound, or may have given the binding
    // back: it then loads the one the library would load, found by the
    // library's own search and loaded by its full path, and keeps it.
    static HMODULE kept = nullptr;
    if (kept == nullptr && GetModuleHandleA(SERVICES_FILE_NAME) == nullptr) {
        ServicesFacts services = FindServices();
        if (!services.File.Path.empty()) {
            UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
            kept = LoadLibraryA(services.File.Path.c_str());
            SetErrorMode(mode);
        }
    }
    Audit(type, text);
}

void LogStoreFaults()
{
    OdbcNamesLogTo(ProgramLog);
}
