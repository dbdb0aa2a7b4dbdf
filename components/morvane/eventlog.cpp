// The event log: one text file that every process appends to, one line per
// event:
//   2024-05-01T12:00:00.123Z BootstrapLdr error pid=1234: <text>
// time in UTC, source, event type, an event id as "#n" when one is given,
// the writing process, then the text as it stands (control characters
// written as \xNN, so an event stays on one line). The log file's lock,
// held by the file system, makes each line one uninterrupted append across
// threads, processes and machines. The file is opened at each write, not
// when the log is opened: a log that cannot be written now fails only its
// writes, never the operation that reports through it. Only a file that
// is new, empty or already a log is appended to (log_file.h); the folders
// above it are made only for the default place.
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "component_files.h"
#include "file_lock.h"
#include "handles.h"
#include "log_file.h"
#include "log_lines.h"
#include "morvane.h"
#include "morvane_trace.h"
#include "text.h"

// The module this code is linked into.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

#define EVENT_TYPES(X) X(1, "error") X(2, "warning") X(4, "information") X(8, "audit-success") X(16, "audit-failure") \
    X(MORVANE_TRACE_EVENT_TYPE, "trace")

const size_t LineMax = 8192;
const char Truncated[] = " [truncated]";
// A write waits no longer than this for the log: it must not hold up the
// operation it reports.
const DWORD LockWaitMs = 5000;
const uint32_t SourcesMax = 64;

struct LogSlot {
    char Source[MORVANE_SOURCE_MAX + 1];
    wchar_t Path[COMPONENT_PATH_MAX];  // "" when no path could be made
    DWORD PathError;                   // why not
    bool Default;                      // the default place, whose folders may be made
    volatile LONG LastError;
};

// Slot data is read under the shared lock by writers and changed under the
// exclusive one by open and close, so a log is never closed mid-write.
SRWLOCK SlotLock = SRWLOCK_INIT;
HandleTable EventLogs = HANDLE_TABLE(2);
LogSlot Slots[HandleSlots];

// One append at a time within the process; the file lock orders the rest.
SRWLOCK AppendLock = SRWLOCK_INIT;

SRWLOCK SourceLock = SRWLOCK_INIT;
char Sources[SourcesMax][MORVANE_SOURCE_MAX + 1];

bool ValidSource(const char *source)
{
    return source != nullptr && ValidWord(source, "_-.", MORVANE_SOURCE_MAX);
}

// Under SourceLock. The index of an installed source, or -1.
int FindSource(const char *source)
{
    for (uint32_t i = 0; i < SourcesMax; ++i) {
        if (Sources[i][0] != '\0' && EqualNoCase(Sources[i], source))
            return (int)i;
    }
    return -1;
}

struct Line {
    char Text[LineMax];
    size_t Length;
    bool Cut;
};

// Room is kept for the truncation mark and the line end.
void Put(Line *line, const char *text, bool data)
{
    const size_t room = LineMax - sizeof Truncated - 2;
    for (; *text != '\0' && !line->Cut; ++text) {
        unsigned char c = (unsigned char)*text;
        bool control = data && (c < 0x20 || c == 0x7f);
        size_t need = control ? 4 : 1;
        if (line->Length + need > room) {
            line->Cut = true;
            break;
        }
        if (control) {
            snprintf(line->Text + line->Length, 5, "\\x%02X", c);
        } else {
            line->Text[line->Length] = (char)c;
        }
        line->Length += need;
    }
}

void PutNumber(Line *line, const char *form, unsigned long value)
{
    char number[32];
    snprintf(number, sizeof number, form, value);
    Put(line, number, false);
}

void Finish(Line *line)
{
    if (line->Cut) {
        memcpy(line->Text + line->Length, Truncated, sizeof Truncated - 1);
        line->Length += sizeof Truncated - 1;
    }
    memcpy(line->Text + line->Length, "\r\n", 2);
    line->Length += 2;
}

const char *TypeName(uint32_t type)
{
#define EVENT_TYPE_NAME(code, name) \
    if (type == code)               \
        return name;
    EVENT_TYPES(EVENT_TYPE_NAME)
#undef EVENT_TYPE_NAME
    return nullptr;
}

void Head(Line *line, const LogSlot *slot, uint32_t type, uint32_t eventId)
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    char stamp[40];
    snprintf(stamp, sizeof stamp, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ ", now.wYear, now.wMonth, now.wDay,
             now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    Put(line, stamp, false);
    Put(line, slot->Source, false);
    Put(line, " ", false);
    const char *name = TypeName(type);
    if (name != nullptr)
        Put(line, name, false);
    else
        PutNumber(line, "type-%lu", type);
    if (eventId != 0)
        PutNumber(line, " #%lu", eventId);
    PutNumber(line, " pid=%lu: ", GetCurrentProcessId());
}

uint32_t Failed(LogSlot *slot, DWORD error)
{
    InterlockedExchange(&slot->LastError, (LONG)error);
    return Morvane_StatusScmLogWriteFailed;
}

// The start of a line of the log.
bool LogLine(const uint8_t *start, size_t length)
{
    return EventLogLineStart(start, length);
}

// MORVANE_LOG names the file; otherwise it lies under the user's local
// application data, or under the component's folder when that is not set.
ComponentPathKind EventLogPath(std::wstring *path)
{
    return ComponentFilePath(L"" MORVANE_LOG_VARIABLE, L"" MORVANE_LOG_FILE, &__ImageBase, COMPONENT_PATH_MAX, path);
}

// The whole line in one write, under the log file's lock. The log is
// opened first, so that a log that cannot be written leaves no lock file
// behind; a lock that cannot be had for a reason other than another holder
// leaves the append to itself: one write of a line to a local file is
// still whole.
uint32_t Append(LogSlot *slot, const Line *line)
{
    if (slot->Path[0] == L'\0')
        return Failed(slot, slot->PathError);
    std::wstring wide;
    if (!LongFormPath(slot->Path, &wide) || wide.size() >= COMPONENT_PATH_MAX)
        return Failed(slot, ERROR_FILENAME_EXCED_RANGE);
    AcquireSRWLockExclusive(&AppendLock);
    DWORD error = 0;
    HANDLE file = OpenLogFile(wide.c_str(), LogLine, &error);
    if (file == INVALID_HANDLE_VALUE && error == ERROR_PATH_NOT_FOUND && slot->Default &&
        CreateParentFoldersAt(wide.c_str()))
        file = OpenLogFile(wide.c_str(), LogLine, &error);
    uint32_t status = 0;
    if (file == INVALID_HANDLE_VALUE) {
        status = Failed(slot, error);
    } else {
        FileLock lock = {nullptr};
        DWORD written = 0;
        if (TakeFileLockAt((wide + FILE_LOCK_SUFFIX).c_str(), true, LockWaitMs, &lock) == ERROR_TIMEOUT)
            status = Failed(slot, WAIT_TIMEOUT);
        else if (!WriteFile(file, line->Text, (DWORD)line->Length, &written, nullptr) || written != line->Length)
            status = Failed(slot, GetLastError());
        DropFileLock(&lock);
        CloseHandle(file);
    }
    ReleaseSRWLockExclusive(&AppendLock);
    return status;
}

// `work` on the slot of an event-log handle, under the slot lock (exclusive
// for a change); StatusScmBadEventLog when the handle is not one.
template <typename Work> uint32_t OnSlot(int32_t eventLog, bool exclusive, Work work)
{
    if (exclusive)
        AcquireSRWLockExclusive(&SlotLock);
    else
        AcquireSRWLockShared(&SlotLock);
    uint32_t slot;
    uint32_t status = FindHandle(&EventLogs, eventLog, &slot) ? work(slot) : (uint32_t)Morvane_StatusScmBadEventLog;
    if (exclusive)
        ReleaseSRWLockExclusive(&SlotLock);
    else
        ReleaseSRWLockShared(&SlotLock);
    return status;
}

typedef void (*PutArguments)(Line *line, uint32_t count, const uint32_t *list);

void PutNumbers(Line *line, uint32_t count, const uint32_t *list)
{
    for (uint32_t i = 0; i < count; ++i)
        PutNumber(line, " %lu", list[i]);
}

void PutStrings(Line *line, uint32_t count, const uint32_t *list)
{
    for (uint32_t i = 0; i < count; ++i) {
        const char *text = (const char *)(uintptr_t)list[i];
        Put(line, " ", false);
        Put(line, text != nullptr ? text : "(null)", true);
    }
}

uint32_t Write(int32_t handle, int32_t eventLog, uint32_t type, uint32_t eventId, const char *category,
               const char *text, uint32_t count, const uint32_t *const *more, PutArguments putArguments)
{
    if (!ServicesHandleValid(handle))
        return Morvane_StatusScmBadHandle;
    if (text == nullptr || count > MORVANE_WRITE_ARGS || (count > 0 && (more == nullptr || *more == nullptr)))
        return Morvane_StatusScmBadArgument;
    return OnSlot(eventLog, false, [&](uint32_t slot) {
        Line line;
        line.Length = 0;
        line.Cut = false;
        Head(&line, &Slots[slot], type, eventId);
        if (category != nullptr && category[0] != '\0') {
            Put(&line, category, true);
            Put(&line, ": ", false);
        }
        Put(&line, text, true);
        if (count > 0)
            putArguments(&line, count, *more);
        Finish(&line);
        return Append(&Slots[slot], &line);
    });
}

}  // namespace

// The three further arguments are reserved (qarnith.dll passes 0, 0, 1).
// Installing an installed source again succeeds.
extern "C" uint32_t __stdcall scmEventLogInstall(int32_t handle, const char *source, uint32_t, uint32_t, uint32_t)
{
    if (!ServicesHandleValid(handle))
        return Morvane_StatusScmBadHandle;
    if (!ValidSource(source))
        return Morvane_StatusScmBadSource;
    uint32_t status = 0;
    AcquireSRWLockExclusive(&SourceLock);
    if (FindSource(source) < 0) {
        status = Morvane_StatusScmNoRoom;
        for (uint32_t i = 0; i < SourcesMax; ++i) {
            if (Sources[i][0] == '\0') {
                strcpy(Sources[i], source);
                status = 0;
                break;
            }
        }
    }
    ReleaseSRWLockExclusive(&SourceLock);
    return status;
}

extern "C" uint32_t __stdcall scmEventLogUninstall(int32_t handle, const char *source, uint32_t)
{
    if (!ServicesHandleValid(handle))
        return Morvane_StatusScmBadHandle;
    if (!ValidSource(source))
        return Morvane_StatusScmBadSource;
    AcquireSRWLockExclusive(&SourceLock);
    int index = FindSource(source);
    if (index >= 0)
        Sources[index][0] = '\0';
    ReleaseSRWLockExclusive(&SourceLock);
    return index >= 0 ? 0 : Morvane_StatusScmSourceNotInstalled;
}

extern "C" uint32_t __stdcall scmEventLogOpen(int32_t handle, const char *source, int32_t *eventLog, uint32_t mode)
{
    if (!ServicesHandleValid(handle))
        return Morvane_StatusScmBadHandle;
    if (eventLog == nullptr)
        return Morvane_StatusScmBadArgument;
    if (!ValidSource(source))
        return Morvane_StatusScmBadSource;
    if (mode != MORVANE_LOG_APPEND)
        return Morvane_StatusScmNotSupported;
    AcquireSRWLockShared(&SourceLock);
    bool installed = FindSource(source) >= 0;
    ReleaseSRWLockShared(&SourceLock);
    if (!installed)
        return Morvane_StatusScmSourceNotInstalled;

    // Only the path is settled here; whether the file can be written is
    // each write's concern.
    std::wstring path;
    ComponentPathKind kind = EventLogPath(&path);
    DWORD pathError = kind == ComponentPathTooLong ? ERROR_FILENAME_EXCED_RANGE : ERROR_PATH_NOT_FOUND;
    if (kind == ComponentPathNone || kind == ComponentPathTooLong)
        path.clear();

    AcquireSRWLockExclusive(&SlotLock);
    int32_t issued;
    uint32_t slot;
    uint32_t status = 0;
    if (IssueHandle(&EventLogs, &issued, &slot)) {
        strcpy(Slots[slot].Source, source);
        memcpy(Slots[slot].Path, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
        Slots[slot].PathError = pathError;
        Slots[slot].Default = kind == ComponentPathDefault;
        Slots[slot].LastError = 0;
        *eventLog = issued;
    } else {
        status = Morvane_StatusScmNoRoom;
    }
    ReleaseSRWLockExclusive(&SlotLock);
    return status;
}

extern "C" uint32_t __stdcall scmEventLogClose(int32_t handle, int32_t *eventLog)
{
    if (!ServicesHandleValid(handle))
        return Morvane_StatusScmBadHandle;
    if (eventLog == nullptr)
        return Morvane_StatusScmBadArgument;
    return OnSlot(*eventLog, true, [&](uint32_t slot) {
        if (!ReleaseHandle(&EventLogs, *eventLog))
            return (uint32_t)Morvane_StatusScmBadEventLog;
        memset(&Slots[slot], 0, sizeof Slots[slot]);
        *eventLog = 0;
        return 0u;
    });
}

extern "C" uint32_t __stdcall scmEventLogWriteV(int32_t handle, int32_t eventLog, uint32_t type, uint32_t eventId,
                                                uint32_t, uint32_t count, const char *text,
                                                const uint32_t *const *more)
{
    return Write(handle, eventLog, type, eventId, nullptr, text, count, more, PutNumbers);
}

extern "C" uint32_t __stdcall scmEventLogWriteTextV(int32_t handle, int32_t eventLog, uint32_t type,
                                                    const char *category, const char *text, uint32_t count, void *,
                                                    const uint32_t *const *more)
{
    return Write(handle, eventLog, type, 0, category, text, count, more, PutStrings);
}

extern "C" uint32_t __stdcall scmEventLogGetLastError(int32_t handle, int32_t eventLog, uint32_t *error)
{
    if (!ServicesHandleValid(handle))
        return Morvane_StatusScmBadHandle;
    if (error == nullptr)
        return Morvane_StatusScmBadArgument;
    return OnSlot(eventLog, false, [&](uint32_t slot) {
        *error = (uint32_t)Slots[slot].LastError;
        return 0u;
    });
}
