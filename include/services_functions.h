// The twenty functions of the services component, morvane.dll: the one list
// that the glue, its import table, the reference component and the doubles
// are all made from.
#ifndef QARNITH_SERVICES_FUNCTIONS_H
#define QARNITH_SERVICES_FUNCTIONS_H

#include <stdint.h>

// Every services function, in the order of ServicesImports (which is also
// the order of the look-ups). Shape says how the glue forwards it:
//   Plain  - load on first use, forward, return the result unchanged;
//   Start  - as Plain, and count the call;
//   Stop   - as Plain, uncount a successful stop, free the component after
//            the last handle;
//   Writer - seven fixed arguments and a list of further ones, handed to
//            the component as an eighth argument.
// Bytes is the size of the component's arguments on the stack (a writer's
// eighth, the list cell, included): it decorates the stdcall name.
// A uint16_t argument reaches the component zero-extended to 32 bits.
#define SERVICES_FUNCTIONS(X)                                                                                         \
    X(0, scmFreeASCIIZ, Plain, 8, (int32_t handle, char *text), (handle, text))                                       \
    X(1, scmFreeVerQueryInfo, Plain, 8, (uint32_t a1, void *a2), (a1, a2))                                            \
    X(2, scmGetFileVerByCompID, Plain, 20, (uint32_t a1, uint32_t a2, uint16_t a3, uint32_t a4, void *a5),            \
      (a1, a2, a3, a4, a5))                                                                                           \
    X(3, scmGetFileVerByHandle, Plain, 16, (uint32_t a1, uint32_t a2, uint32_t a3, void *a4), (a1, a2, a3, a4))       \
    X(4, scmGetFileVerByName, Plain, 16, (uint32_t a1, const char *a2, uint32_t a3, void *a4), (a1, a2, a3, a4))      \
    X(5, scmGetFileVerSizeByCompID, Plain, 16, (uint32_t a1, uint32_t a2, uint16_t a3, uint32_t a4),                  \
      (a1, a2, a3, a4))                                                                                               \
    X(6, scmGetFileVerSizeByHandle, Plain, 12, (uint32_t a1, uint32_t a2, uint32_t a3), (a1, a2, a3))                 \
    X(7, scmGetFileVerSizeByName, Plain, 12, (uint32_t a1, const char *a2, uint32_t a3), (a1, a2, a3))                \
    X(8, scmModLocateFile, Plain, 16, (int32_t handle, void *reserved, const char *rule, char **path),                \
      (handle, reserved, rule, path))                                                                                 \
    X(9, scmStart, Start, 8, (int32_t *cell, uint32_t option), (cell, option))                                        \
    X(10, scmStop, Stop, 8, (int32_t *cell, uint32_t option), (cell, option))                                         \
    X(11, scmVerQueryInfo, Plain, 12, (uint32_t a1, void *a2, void *a3), (a1, a2, a3))                                \
    X(12, scmVerQueryValue, Plain, 16, (int32_t handle, const char *rule, const char *key, char **value),             \
      (handle, rule, key, value))                                                                                     \
    X(13, scmEventLogInstall, Plain, 20, (int32_t handle, const char *source, uint32_t a3, uint32_t a4,               \
                                      uint32_t a5),                                                                   \
      (handle, source, a3, a4, a5))                                                                                   \
    X(14, scmEventLogUninstall, Plain, 12, (uint32_t a1, uint32_t a2, uint32_t a3), (a1, a2, a3))                     \
    X(15, scmEventLogOpen, Plain, 16, (int32_t handle, const char *source, int32_t *eventLog, uint32_t a4),           \
      (handle, source, eventLog, a4))                                                                                 \
    X(16, scmEventLogClose, Plain, 8, (int32_t handle, int32_t *eventLog), (handle, eventLog))                        \
    X(17, scmEventLogWriteV, Writer, 32,                                                                              \
      (uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6, void *a7, ...), ())              \
    X(18, scmEventLogWriteTextV, Writer, 32,                                                                          \
      (int32_t a1, int32_t a2, int32_t a3, const char *a4, const char *a5, uint32_t a6, void *a7, ...), ())           \
    X(19, scmEventLogGetLastError, Plain, 12, (uint32_t a1, uint32_t a2, void *a3), (a1, a2, a3))

// Every row's index is its position in the list.
#define SERVICES_POSITION(index, name, shape, bytes, params, args) ServicesPosition_##name,
enum ServicesPosition { SERVICES_FUNCTIONS(SERVICES_POSITION) ServicesCount };
#undef SERVICES_POSITION
#define SERVICES_CHECK_INDEX(index, name, shape, bytes, params, args) \
    static_assert(index == ServicesPosition_##name, #name " is not in row " #index);
SERVICES_FUNCTIONS(SERVICES_CHECK_INDEX)
#undef SERVICES_CHECK_INDEX

#endif
