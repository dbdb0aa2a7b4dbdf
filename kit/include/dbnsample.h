/* dbnsample.h - the sample database-names component (dbnsample.dll).
 *
 * It exports the fifteen database-names functions under their decorated
 * names (_SQLGetDatabaseNames@8 and so on), reached through qarnith.dll,
 * whose header qarnith.h declares them. This header gives the component's
 * statuses, limits, locations, information items and version record. What
 * each function does here, the store and its settings: the section "The
 * sample component" of docs/api-reference.md in the kit.
 *
 * SQL results carry these statuses in their low 16 bits; DBU results are
 * 0 or one of them whole (or a 32-bit status of qarnith.dll's own).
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

#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define DBNSAMPLE_INLINE inline
#else
#define DBNSAMPLE_INLINE __inline
#endif

/* The name of a status of the table above ("StatusDbnNotFound"), and its
 * meaning through *meaning when that is not null; NULL (and *meaning NULL)
 * for any other value. */
static DBNSAMPLE_INLINE const char *DbnSampleStatusName(uint32_t status, const char **meaning)
{
    const char *name = 0, *text = 0;
    switch (status) {
#define DBNSAMPLE_STATUS_CASE(code, symbol, words) \
    case code:                                     \
        name = #symbol;                            \
        text = words;                              \
        break;
        DBNSAMPLE_STATUSES(DBNSAMPLE_STATUS_CASE)
#undef DBNSAMPLE_STATUS_CASE
    default:
        break;
    }
    if (meaning)
        *meaning = text;
    return name;
}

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
