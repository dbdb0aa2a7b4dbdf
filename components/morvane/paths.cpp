#include "paths.h"

#include "morvane.h"

// The module this code is linked into.
extern "C" IMAGE_DOS_HEADER __ImageBase;

bool ApplicationDirectory(char *directory)
{
    return ModuleFolder(nullptr, directory, MAX_PATH);
}

// MORVANE_LOG names the file; otherwise it lies under the user's local
// application data, or under the component's folder when that is not set.
ComponentPathKind EventLogPath(char *path)
{
    return ComponentFilePath(MORVANE_LOG_VARIABLE, MORVANE_LOG_FILE, &__ImageBase, path, COMPONENT_PATH_MAX);
}
