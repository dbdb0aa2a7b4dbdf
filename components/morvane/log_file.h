// Opening the event log's or the trace's file for one append. Only a
// file on disk that is new, empty, or begins with a line of the writer's
// own format is written: a log pointed at another file (a store, a
// document) must not append to it, and a pipe or device could block the
// writer for good.
#ifndef MORVANE_LOG_FILE_H
#define MORVANE_LOG_FILE_H

#include <windows.h>
#include <stddef.h>
#include <stdint.h>

// Whether the first bytes of a file (up to LogHeadMax) begin a line of the
// writer's format.
typedef bool (*OwnLine)(const uint8_t *start, size_t length);

const size_t LogHeadMax = 64;

// The file opened for appending (created when missing, its folder never),
// or INVALID_HANDLE_VALUE with *error: the system's error, ERROR_BAD_FILE_TYPE
// for what is not a disk file, ERROR_BAD_FORMAT for a file of another kind.
HANDLE OpenLogFile(const wchar_t *path, OwnLine own, DWORD *error);

#endif
