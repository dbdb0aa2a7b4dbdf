/*
 * Takes and releases a shared or exclusive lock on the first byte of a companion lock file.
 * TakeFileLock builds the companion's long path and passes it to TakeFileLockAt, which opens the
 * file and retries the lock until it succeeds, fails for another reason or runs out of time. The
 * open handle kept in FileLock carries the lock until DropFileLock releases it.
 */
#include "file_lock.h"

#include <windows.h>
#include <string.h>

#include "component_files.h"

namespace {

const DWORD PollMaxMs = 8;

HANDLE OpenLockFile(const wchar_t *wide, bool exclusive, DWORD *error)
{
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Full sharing lets every contender open the file, so exclusion comes from the byte-range lock
    // alone. The range may lie past the end, so an empty file will do.
    HANDLE file = CreateFileW(wide, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    *error = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (file != INVALID_HANDLE_VALUE || exclusive)
        return file;
    // A reader in a folder it may not write: an existing lock file still
    // takes a shared lock opened for reading.
    if (*error == ERROR_ACCESS_DENIED || *error == ERROR_WRITE_PROTECT) {
        file = CreateFileW(wide, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD again = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        // Without a lock file the reader gets error 0 and an invalid handle; TakeFileLockAt then
        // returns 0 with Handle null, which DropFileLock ignores.
        if (again == ERROR_FILE_NOT_FOUND)
            again = 0;
        *error = again;
    }
    return file;
}

}  // namespace

extern "C" uint32_t TakeFileLock(const char *path, bool exclusive, uint32_t waitMs, FileLock *lock)
{
    lock->Handle = nullptr;
    char name[COMPONENT_PATH_MAX];
    size_t length = strlen(path);
    // The suffix size includes its NUL, 6 bytes, so path may have at most 2042 characters.
    if (length + sizeof FILE_LOCK_SUFFIX > sizeof name)
        return ERROR_FILENAME_EXCED_RANGE;
    memcpy(name, path, length);
    memcpy(name + length, FILE_LOCK_SUFFIX, sizeof FILE_LOCK_SUFFIX);
    wchar_t wide[COMPONENT_PATH_MAX];
    if (!ExtendedPath(name, wide, COMPONENT_PATH_MAX))
        return ERROR_FILENAME_EXCED_RANGE;
    return TakeFileLockAt(wide, exclusive, waitMs, lock);
}

extern "C" uint32_t TakeFileLockAt(const wchar_t *wide, bool exclusive, uint32_t waitMs, FileLock *lock)
{
    lock->Handle = nullptr;
    DWORD error = 0;
    HANDLE file = OpenLockFile(wide, exclusive, &error);
    if (file == INVALID_HANDLE_VALUE)
        return error;
    // Polled rather than waited for: a blocking LockFileEx has no bound.
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    ULONGLONG deadline = GetTickCount64() + waitMs;
    DWORD pause = 1;
    for (;;) {
        OVERLAPPED at = {};
        if (LockFileEx(file, flags, 0, 1, 0, &at)) {
            lock->Handle = file;
            return 0;
        }
        error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_SHARING_VIOLATION && error != ERROR_IO_PENDING)
            break;
        // Checked only after a failed attempt, so a waitMs of 0 still tries once.
        if (GetTickCount64() >= deadline) {
            error = ERROR_TIMEOUT;
            break;
        }
        Sleep(pause);
        // The pauses run 1, 2, 4, 8 and then stay at 8 ms.
        pause = pause < PollMaxMs ? pause * 2 : PollMaxMs;
    }
    CloseHandle(file);
    return error;
}

extern "C" void DropFileLock(FileLock *lock)
{
    if (lock->Handle == nullptr)
        return;
    OVERLAPPED at = {};
    UnlockFileEx((HANDLE)lock->Handle, 0, 1, 0, &at);
    CloseHandle((HANDLE)lock->Handle);
    lock->Handle = nullptr;
}
