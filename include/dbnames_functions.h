// The fifteen database-names functions, in the order of DBNamesImports:
// the one list that the forwarders, the import table, the components and
// the doubles are all made from.
// Shape says how a forwarder hands back the result:
//   Sql       - low 16 bits, zero-extended;
//   Dbu       - all 32 bits;
//   SqlUnbind - forwards, unbinds, returns the unbind's low 16 bits;
//   DbuUnbind - forwards, unbinds, returns the forwarded 32 bits.
// Bytes is the size of the arguments on the stack, which decorates the name.
#ifndef QARNITH_DBNAMES_FUNCTIONS_H
#define QARNITH_DBNAMES_FUNCTIONS_H

#define DBNAMES_FUNCTIONS(X)                                                                                  \
    X(0, SQLAddDatabaseName, Sql, 24,                                                                         \
      (void *name, void *host, int32_t location, void *info, int32_t infoLength, void *reserved),             \
      (name, host, location, info, infoLength, reserved))                                                     \
    X(1, SQLDropDatabaseName, Sql, 4, (void *name), (name))                                                   \
    X(2, SQLGetCountDatabaseNames, Sql, 4, (void *count), (count))                                            \
    X(3, SQLGetCountRemoteDatabaseNames, Sql, 4, (void *count), (count))                                      \
    X(4, SQLGetDatabaseInfo, Sql, 24,                                                                         \
      (void *name, void *hostBuffer, void *hostSize, void *infoBuffer, void *infoSize, void *location),       \
      (name, hostBuffer, hostSize, infoBuffer, infoSize, location))                                           \
    X(5, SQLGetDatabaseNames, Sql, 8, (void *buffer, void *size), (buffer, size))                             \
    X(6, SQLGetHostbyDBName, Sql, 16, (void *name, void *hostBuffer, void *hostSize, void *location),         \
      (name, hostBuffer, hostSize, location))                                                                 \
    X(7, SQLGetRemoteDatabaseNames, Sql, 8, (void *buffer, void *size), (buffer, size))                       \
    X(8, SQLModifyDatabaseInfo, Sql, 24,                                                                      \
      (void *name, void *host, int32_t location, void *info, int32_t infoLength, void *reserved),             \
      (name, host, location, info, infoLength, reserved))                                                     \
    X(9, SQLRenameDatabase, Sql, 8, (void *oldName, void *newName), (oldName, newName))                       \
    X(10, SQLUnloadDBNames, SqlUnbind, 4, (int32_t reserved), (reserved))                                     \
    X(11, DBUGetInfo, Dbu, 28,                                                                                \
      (int32_t flags, uint16_t major, uint16_t minor, int32_t item, void *buffer, int32_t bufferSize,         \
       void *length),                                                                                         \
      (flags, major, minor, item, buffer, bufferSize, length))                                                \
    X(12, DBUSetInfo, Dbu, 20, (int32_t flags, uint16_t major, uint16_t minor, int32_t item, void *value),    \
      (flags, major, minor, item, value))                                                                     \
    X(13, DBUGetVersion, Dbu, 20, (int32_t flags, uint16_t major, uint16_t minor, int32_t size, void *version), \
      (flags, major, minor, size, version))                                                                   \
    X(14, DBUStop, DbuUnbind, 4, (void *reserved), (reserved))

// The number of rows, counted from the list itself.
#define DBNAMES_ONE(index, name, shape, bytes, params, args) +1
enum { DBNAMES_COUNT = 0 DBNAMES_FUNCTIONS(DBNAMES_ONE) };
#undef DBNAMES_ONE

// Every row's index is its position in the list.
#define DBNAMES_POSITION(index, name, shape, bytes, params, args) DBNamesPosition_##name,
enum DBNamesPosition { DBNAMES_FUNCTIONS(DBNAMES_POSITION) };
#undef DBNAMES_POSITION
#define DBNAMES_CHECK_INDEX(index, name, shape, bytes, params, args) \
    static_assert(index == DBNamesPosition_##name, #name " is not in row " #index);
DBNAMES_FUNCTIONS(DBNAMES_CHECK_INDEX)
#undef DBNAMES_CHECK_INDEX

// The stack bytes of a stdcall function's arguments, a 4-byte slot each:
// the number that decorates its name. A component checks its own functions
// against the rows with it.
template <typename R, typename... A> constexpr unsigned DBNamesArgumentBytes(R(__stdcall *)(A...))
{
    return (0u + ... + ((sizeof(A) + 3u) / 4u * 4u));
}

// Every row's bytes are its arguments' slots.
#define DBNAMES_CHECK_BYTES(index, name, shape, bytes, params, args)                               \
    static_assert(DBNamesArgumentBytes((uint32_t(__stdcall *) params) nullptr) == bytes, #name \
                  " does not take " #bytes " bytes");
DBNAMES_FUNCTIONS(DBNAMES_CHECK_BYTES)
#undef DBNAMES_CHECK_BYTES

#endif
