#include "paths.h"

#include <string.h>

#include "morvane.h"

// The module this code is linked into.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

const char LogTail[] = "\\Tessaly\\events.log";

bool DirectoryOf(HMODULE module, char *directory)
{
    DWORD length = GetModuleFileNameA(module, directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    char *slash = strrchr(directory, '\\');
    if (slash == nullptr)
        return false;
    *slash = '\0';
    return true;
}

}  // namespace

bool ApplicationDirectory(char *directory)
{
    return DirectoryOf(nullptr, directory);
}

bool EnvironmentValue(const char *name, char *value, DWORD size)
{
    DWORD length = GetEnvironmentVariableA(name, value, size);
    return length > 0 && length < size;
}

// MORVANE_LOG names the file; otherwise it lies under the user's local
// application data, or beside the component when that is not set.
bool EventLogPath(char *path)
{
    if (EnvironmentValue(MORVANE_LOG_VARIABLE, path, MAX_PATH))
        return true;
    char base[MAX_PATH];
    if (!EnvironmentValue("LOCALAPPDATA", base, sizeof base) && !DirectoryOf((HMODULE)&__ImageBase, base))
        return false;
    if (strlen(base) + sizeof LogTail > MAX_PATH)
        return false;
    strcpy(path, base);
    strcat(path, LogTail);
    return true;
}

void CreateParentDirectories(const char *path)
{
    char partial[MAX_PATH];
    size_t length = strlen(path);
    if (length >= sizeof partial)
        return;
    for (size_t i = 1; i < length; ++i) {
        if (path[i] != '\\' && path[i] != '/')
            continue;
        // "C:\" and the root of a UNC path need no creating; for the rest
        // an existing directory makes CreateDirectoryA fail harmlessly.
        memcpy(partial, path, i);
        partial[i] = '\0';
        if (partial[i - 1] != ':')
            CreateDirectoryA(partial, nullptr);
    }
}
