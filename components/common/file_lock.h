/* file_lock.h - the lock of a shared file, held by the file system so that
 * it holds across processes, machines and spellings of the path: a
 * byte-range lock on a companion file "<file>.lock" beside it, shared for
 * readers, exclusive for a writer, waited for with a bound. A process that
 * dies loses its lock with it. C and C++. */
#ifndef FILE_LOCK_H
#define FILE_LOCK_H

#include <stdbool.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FILE_LOCK_SUFFIX ".lock"

typedef struct FileLock {
    void *Handle; /* the lock file; null when nothing is held */
} FileLock;

/* 0 when the lock is held, ERROR_TIMEOUT when another holder kept it past
 * `waitMs`, otherwise the system's error for the lock file (for example
 * ERROR_PATH_NOT_FOUND when the folder is missing). A shared lock in a
 * folder where no lock file can be made, and where none exists, is taken
 * as held with nothing to hold: nobody can write there. */
uint32_t TakeFileLock(const char *path, bool exclusive, uint32_t waitMs, FileLock *lock);
/* The same on a lock file named in full, in the long form (\\?\...). */
uint32_t TakeFileLockAt(const wchar_t *lockFile, bool exclusive, uint32_t waitMs, FileLock *lock);
void DropFileLock(FileLock *lock);

#ifdef __cplusplus
}
#endif

#endif
