// Where the component looks and writes, as wide text: the application's
// folder, the environment's paths, the event log's place; and the ANSI
// forms of a path for the callers whose interface is ANSI.
#ifndef MORVANE_PATHS_H
#define MORVANE_PATHS_H

#include <string>

#include "component_files.h"

// The folder of the program, without a closing backslash.
bool ApplicationFolder(std::wstring *folder);

// A variable of the environment as it stands; false when it is not set.
bool EnvironmentText(const wchar_t *name, std::wstring *value);

// The text in the ANSI code page when every character of it can be
// written there exactly; false otherwise (no character is ever replaced
// by a look-alike).
bool ExactCodePageText(const std::wstring &text, std::string *ansi);

// For showing only: the text in the code page, '?' for what it cannot write.
std::string ShownText(const std::wstring &text);

// An existing file's path for an ANSI interface: as it stands when the code
// page can write it, else its 8.3 short form; false when neither can be had.
bool CodePagePath(const std::wstring &path, std::string *ansi);

// The full path in the long form (\\?\C:\... or \\?\UNC\...), for the
// wide file functions past 260 characters.
bool LongFormPath(const std::wstring &path, std::wstring *full);

// MORVANE_LOG, else the default place; how the path was made.
ComponentPathKind EventLogPath(std::wstring *path);

#endif
