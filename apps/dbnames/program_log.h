// dbnames' own lines in the event log, for what it does to the store
// without the component (an import, the store library's database faults):
// written as the component writes its own, under its source.
#ifndef DBNAMES_PROGRAM_LOG_H
#define DBNAMES_PROGRAM_LOG_H

#include <stdint.h>

#include <string>

// Event types, as the component's.
const uint32_t ProgramLogError = 1;
const uint32_t ProgramLogInformation = 4;

// One line in the ANSI code page; best effort: with no services component
// to be found the line is dropped, as the component drops its own.
void ProgramLog(uint32_t type, const char *text);

// The store library's faults go to ProgramLog from now on.
void LogStoreFaults();

#endif
