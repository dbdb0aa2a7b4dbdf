/* dbnsample.h - the sample database-names component (dbnsample.dll).
 *
 * It exports the fifteen database-names functions under their decorated
 * names (_SQLGetDatabaseNames@8 and so on), reached through qarnith.dll,
 * whose header qarnith.h gives their C prototypes. This header gives what
 * the arguments mean here, the statuses and the shared limits.
 *
 * A database name has a location (local or remote), a host and an
 * information text. Names are 1 to 32 characters of letters, digits and
 * "_ - . $", compared without regard to letter case and kept as given.
 * Hosts and information texts hold no control characters.
 *
 * SQL functions (each result's low 16 bits are the status, 0 for success):
 *   SQLAddDatabaseName(name, host, location, info, infoLength, reserved)
 *       host null or "" means "localhost"; location DBN_LOCAL or DBN_REMOTE;
 *       info null means ""; infoLength -1 takes info up to its NUL,
 *       otherwise that many bytes of it; reserved must be null.
 *   SQLModifyDatabaseInfo(name, host, location, info, infoLength, reserved)
 *       as above, but host null, location DBN_KEEP and info null keep the
 *       present value.
 *   SQLDropDatabaseName(name)
 *   SQLRenameDatabase(oldName, newName)
 *       a change of letter case alone is a rename as well.
 *   SQLGetCountDatabaseNames(int32_t *count)        local names
 *   SQLGetCountRemoteDatabaseNames(int32_t *count)  remote names
 *   SQLGetDatabaseNames(char *buffer, int32_t *size)        local names
 *   SQLGetRemoteDatabaseNames(char *buffer, int32_t *size)  remote names
 *       the names in order of their folded spelling, each ended by a NUL,
 *       the list ended by one more NUL. *size is the buffer's size on entry
 *       and the size needed on return; a null buffer asks for the size only;
 *       a buffer too small answers StatusDbnBufferTooSmall.
 *   SQLGetDatabaseInfo(name, hostBuffer, int32_t *hostSize,
 *                      infoBuffer, int32_t *infoSize, int32_t *location)
 *   SQLGetHostbyDBName(name, hostBuffer, int32_t *hostSize, int32_t *location)
 *       each buffer with its size as for the lists (a text and its NUL);
 *       a null size pointer leaves that text out; a null location pointer
 *       leaves the location out.
 *   SQLUnloadDBNames(reserved)
 *       forgets what DBUSetInfo set; reserved must be 0.
 *
 * DBU functions (32-bit results: 0 for success, otherwise a status of the
 * table below; qarnith.dll may hand back its own 32-bit status instead):
 * each begins with flags (must be 0) and the interface version the caller
 * was written for, major and minor; the component answers
 * StatusDbnVersionMismatch unless the major is its own and the minor not
 * above its own.
 *   DBUGetInfo(flags, major, minor, item, buffer, bufferSize, int32_t *length)
 *       one of the DBN_ITEM texts; *length receives the size needed.
 *   DBUSetInfo(flags, major, minor, item, value)
 *       DBN_ITEM_STORE_PATH only: the store file for this process (value a
 *       path, or null for the default again).
 *   DBUGetVersion(flags, major, minor, size, DBNamesVersion *version)
 *       size is the size of *version.
 *   DBUStop(reserved)
 *       as SQLUnloadDBNames; reserved is ignored.
 *
 * The store: what DBUSetInfo's store item or DBNAMES_STORE (read as wide
 * text) names, or by default the file %LOCALAPPDATA%\Tessaly\dbnames.txt
 * (Tessaly\dbnames.txt in the component's folder when LOCALAPPDATA is not
 * set). A setting that begins with "odbc:" names a database store; any
 * other is a store file (components/store/name_store.h). Only the default
 * location's folder is created when missing; a store whose folder cannot
 * be reached answers StatusDbnStoreUnreachable. Each change of a store file
 * replaces the whole file by a new one under the lock of a companion file
 * "<store>.lock" beside it, a lock the file system holds, so it holds for
 * every process on every machine that shares the store; readers share it.
 * The store is always either the old or the new one, and a change
 * reported as done is in it. Every change, and every change that failed,
 * is written to the services component's event log under the source
 * "DBNames".
 */
#ifndef DBNSAMPLE_H
#define DBNSAMPLE_H

#include <stdint.h>

#define DBNSAMPLE_STATUSES(X)                                                                               \
    X(8201, StatusDbnBadArgument, "a required pointer is null or an argument is out of range")              \
    X(8202, StatusDbnBadName, "a database name is 1 to 32 letters, digits or _ - . $")                      \
    X(8203, StatusDbnNameExists, "a database name of that name exists already")                             \
    X(8204, StatusDbnNotFound, "no database name of that name")                                             \
    X(8205, StatusDbnBufferTooSmall, "the buffer is too small; the size needed was stored")                 \
    X(8206, StatusDbnBadText, "a host or an information text is too long or holds a control character")    \
    X(8207, StatusDbnStoreCorrupt, "the store file is not a valid store")                                   \
    X(8208, StatusDbnStoreReadFailed, "the store file could not be read")                                   \
    X(8209, StatusDbnStoreWriteFailed, "the store file could not be written; it is unchanged")              \
    X(8210, StatusDbnStoreBusy, "the store is locked by another process for too long")                      \
    X(8211, StatusDbnStoreFull, "the store holds the most names it can (200000)")                           \
    X(8212, StatusDbnVersionMismatch, "the component does not offer the interface version asked for")       \
    X(8213, StatusDbnUnknownItem, "no such information item, or one that cannot be set")                    \
    X(8214, StatusDbnNoMemory, "not enough memory")                                                         \
    X(8215, StatusDbnStoreUnreachable, "the store's folder, share or database server cannot be reached")    \
    X(8216, StatusDbnStoreTooLarge, "the store file is larger than 32 MiB or holds more than 200000 names")  \
    X(8217, StatusDbnStoreReadOnly, "the store file or its folder is read-only; it is unchanged")           \
    X(8218, StatusDbnPathTooLong, "the store file's path is too long (2000 characters at most)")                \
    X(8219, StatusDbnPathNotInCodePage, "the store's path cannot be written in the code page and has no short form") \
    X(8220, StatusDbnDatabaseRefused, "the database refused the request")

#define DBNSAMPLE_STATUS_ENUM(code, name, meaning) Dbn_##name = code,
enum DbnSampleStatus { DBNSAMPLE_STATUSES(DBNSAMPLE_STATUS_ENUM) Dbn_StatusOk = 0 };
#undef DBNSAMPLE_STATUS_ENUM

#define DBN_NAME_MAX 32
#define DBN_HOST_MAX 255
#define DBN_INFO_MAX 1023
#define DBN_NAMES_MAX 200000                 /* names in one store */
#define DBN_STORE_SIZE_MAX (32 * 1024 * 1024) /* bytes of the store file */
#define DBN_PATH_MAX 2000                     /* bytes of the store's path */

#define DBN_LOCAL 0
#define DBN_REMOTE 1
#define DBN_KEEP (-1)

#define DBN_ITEM_STORE_PATH 1     /* the store file in use */
#define DBN_ITEM_DESCRIPTION 2    /* what the component is */
#define DBN_ITEM_IDENTIFICATION 3 /* the "@(#)" string the locator reads */

#define DBN_STORE_VARIABLE "DBNAMES_STORE"
#define DBN_STORE_FILE "dbnames.txt" /* the default store's name, under %LOCALAPPDATA%\Tessaly */

typedef struct DBNamesVersion {
    uint16_t Major;
    uint16_t Minor;    /* written as two hexadecimal digits: 1.20 is 1, 0x20 */
    char Text[8];      /* "1.20" */
    char Description[64];
} DBNamesVersion;

#endif /* DBNSAMPLE_H */
