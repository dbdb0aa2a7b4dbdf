// Where the component looks: the application's directory and the place of
// the event log; the rest comes from the components' shared code.
#ifndef MORVANE_PATHS_H
#define MORVANE_PATHS_H

#include <windows.h>

#include "component_files.h"

// Fills a buffer of MAX_PATH bytes; false when there is nothing to fill.
bool ApplicationDirectory(char *directory);
// MORVANE_LOG, else the default; fills COMPONENT_PATH_MAX bytes.
ComponentPathKind EventLogPath(char *path);

#endif
