/* The database-names functions. C and C++; shipped beside qarnith.h, which
 * declares them from this list. */
#ifndef QARNITH_DBNAMES_FUNCTIONS_H
#define QARNITH_DBNAMES_FUNCTIONS_H

#include <stdint.h>

/* The fifteen functions, in the order of their ordinals: the one list that
 * the public prototypes (qarnith.h), the library's forwarders, its import
 * table and export definition, the components and the doubles are made
 * from. Every call is forwarded, argument for argument, to the
 * implementation component.
 *
 * A row is X(index, name, shape, bytes, (parameters), (arguments)):
 *   shape - how the result comes back: Sql, the status in the low 16 bits
 *           and 0 above; Dbu, the component's 32 bits whole; SqlUnbind and
 *           DbuUnbind, the same after releasing the binding;
 *   bytes - the arguments' size on the stack, which decorates the name.
 * Parameters are typed by their meaning: const char * for a name or text
 * the function reads (NUL-ended), char * for a buffer it writes, int32_t *
 * for a size, count or location it reads or writes, void * for a reserved
 * argument or an untyped block.
 *
 * For the sample component: a buffer's size is its size in bytes on entry
 * and the size needed, text and NUL, on return; a null buffer asks for the
 * size only; a null size or location leaves that part out. host: null or ""
 * for localhost; location: 0 local, 1 remote; info: null for ""; infoLength:
 * -1 for up to the NUL; reserved: null (SQLUnloadDBNames: 0). A names
 * buffer holds the names each ended by a NUL, the list by one more.
 * SQLModifyDatabaseInfo: host null, location -1 and info null keep the
 * present value. DBU functions: flags 0; major, minor: the interface
 * version the caller expects; DBUGetVersion's size: of the structure that
 * version points to (the component's own record). */
#define DBNAMES_FUNCTIONS(X)                                                                                  \
    X(0, SQLAddDatabaseName, Sql, 24,                                                                         \
      (const char *name, const char *host, int32_t location, const char *info, int32_t infoLength,            \
       void *reserved),                                                                                       \
      (name, host, location, info, infoLength, reserved))                                                     \
    X(1, SQLDropDatabaseName, Sql, 4, (const char *name), (name))                                             \
    X(2, SQLGetCountDatabaseNames, Sql, 4, (int32_t *count), (count))                                         \
    X(3, SQLGetCountRemoteDatabaseNames, Sql, 4, (int32_t *count), (count))                                   \
    X(4, SQLGetDatabaseInfo, Sql, 24,                                                                         \
      (const char *name, char *hostBuffer, int32_t *hostSize, char *infoBuffer, int32_t *infoSize,            \
       int32_t *location),                                                                                    \
      (name, hostBuffer, hostSize, infoBuffer, infoSize, location))                                           \
    X(5, SQLGetDatabaseNames, Sql, 8, (char *buffer, int32_t *size), (buffer, size))                          \
    X(6, SQLGetHostbyDBName, Sql, 16, (const char *name, char *hostBuffer, int32_t *hostSize, int32_t *location), \
      (name, hostBuffer, hostSize, location))                                                                 \
    X(7, SQLGetRemoteDatabaseNames, Sql, 8, (char *buffer, int32_t *size), (buffer, size))                    \
    X(8, SQLModifyDatabaseInfo, Sql, 24,                                                                      \
      (const char *name, const char *host, int32_t location, const char *info, int32_t infoLength,            \
       void *reserved),                                                                                       \
      (name, host, location, info, infoLength, reserved))                                                     \
    X(9, SQLRenameDatabase, Sql, 8, (const char *oldName, const char *newName), (oldName, newName))           \
    X(10, SQLUnloadDBNames, SqlUnbind, 4, (int32_t reserved), (reserved))                                     \
    X(11, DBUGetInfo, Dbu, 28,                                                                                \
      (int32_t flags, uint16_t major, uint16_t minor, int32_t item, char *buffer, int32_t bufferSize,         \
       int32_t *length),                                                                                      \
      (flags, major, minor, item, buffer, bufferSize, length))                                                \
    X(12, DBUSetInfo, Dbu, 20,                                                                                \
      (int32_t flags, uint16_t major, uint16_t minor, int32_t item, const char *value),                       \
      (flags, major, minor, item, value))                                                                     \
    X(13, DBUGetVersion, Dbu, 20,                                                                             \
      (int32_t flags, uint16_t major, uint16_t minor, int32_t size, void *version),                           \
      (flags, major, minor, size, version))                                                                   \
    X(14, DBUStop, DbuUnbind, 4, (void *reserved), (reserved))


/* The number of rows, counted from the list itself. */
#define DBNAMES_ONE(index, name, shape, bytes, params, args) +1
enum { DBNAMES_COUNT = 0 DBNAMES_FUNCTIONS(DBNAMES_ONE) };
#undef DBNAMES_ONE

/* Every row's index is its position in the list. */
#define DBNAMES_POSITION(index, name, shape, bytes, params, args) DBNamesPosition_##name,
enum DBNamesPosition { DBNAMES_FUNCTIONS(DBNAMES_POSITION) };
#undef DBNAMES_POSITION

#endif
