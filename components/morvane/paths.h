// Where the component looks: the application's directory, its own, the
// environment, and the place of the event log.
#ifndef MORVANE_PATHS_H
#define MORVANE_PATHS_H

#include <windows.h>

// Each fills a buffer of MAX_PATH bytes; false when there is nothing to fill.
bool ApplicationDirectory(char *directory);
bool EnvironmentValue(const char *name, char *value, DWORD size);
bool EventLogPath(char *path);
// Creates the directories above a file, as far as they are missing.
void CreateParentDirectories(const char *path);

#endif
