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

#define DBNAMES_FUNCTIONS(X)                                                                              \
    X(0, SQLAddDatabaseName, Sql, 24, (void *a1, void *a2, int32_t a3, void *a4, int32_t a5, void *a6),   \
      (a1, a2, a3, a4, a5, a6))                                                                           \
    X(1, SQLDropDatabaseName, Sql, 4, (void *a1), (a1))                                                   \
    X(2, SQLGetCountDatabaseNames, Sql, 4, (void *a1), (a1))                                              \
    X(3, SQLGetCountRemoteDatabaseNames, Sql, 4, (void *a1), (a1))                                        \
    X(4, SQLGetDatabaseInfo, Sql, 24, (void *a1, void *a2, void *a3, void *a4, void *a5, void *a6),       \
      (a1, a2, a3, a4, a5, a6))                                                                           \
    X(5, SQLGetDatabaseNames, Sql, 8, (void *a1, void *a2), (a1, a2))                                     \
    X(6, SQLGetHostbyDBName, Sql, 16, (void *a1, void *a2, void *a3, void *a4), (a1, a2, a3, a4))         \
    X(7, SQLGetRemoteDatabaseNames, Sql, 8, (void *a1, void *a2), (a1, a2))                               \
    X(8, SQLModifyDatabaseInfo, Sql, 24, (void *a1, void *a2, int32_t a3, void *a4, int32_t a5, void *a6), \
      (a1, a2, a3, a4, a5, a6))                                                                           \
    X(9, SQLRenameDatabase, Sql, 8, (void *a1, void *a2), (a1, a2))                                       \
    X(10, SQLUnloadDBNames, SqlUnbind, 4, (int32_t a1), (a1))                                             \
    X(11, DBUGetInfo, Dbu, 28,                                                                            \
      (int32_t a1, uint16_t a2, uint16_t a3, int32_t a4, void *a5, int32_t a6, void *a7),                 \
      (a1, a2, a3, a4, a5, a6, a7))                                                                       \
    X(12, DBUSetInfo, Dbu, 20, (int32_t a1, uint16_t a2, uint16_t a3, int32_t a4, void *a5),              \
      (a1, a2, a3, a4, a5))                                                                               \
    X(13, DBUGetVersion, Dbu, 20, (int32_t a1, uint16_t a2, uint16_t a3, int32_t a4, void *a5),           \
      (a1, a2, a3, a4, a5))                                                                               \
    X(14, DBUStop, DbuUnbind, 4, (void *a1), (a1))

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

#endif
