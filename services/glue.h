// The services component glue: one internal function per services
// function, each loading the component on first use and forwarding to it.
#ifndef QARNITH_SERVICES_GLUE_H
#define QARNITH_SERVICES_GLUE_H

#include <stdint.h>

#include "records.h"
#include "status.h"

// Every services function, in the order of ServicesImports (which is also
// the order of the look-ups). Shape says how the glue forwards it:
//   Plain  - load on first use, forward, return the result unchanged;
//   Start  - as Plain, and count the call;
//   Stop   - as Plain, uncount a successful stop, free the component after
//            the last handle;
//   Writer - seven fixed arguments and a list of further ones, handed to
//            the component as an eighth argument.
// A uint16_t argument reaches the component zero-extended to 32 bits.
#define SERVICES_FUNCTIONS(X)                                                                              \
    X(0, scmFreeASCIIZ, Plain, (int32_t handle, char *text), (handle, text))                               \
    X(1, scmFreeVerQueryInfo, Plain, (uint32_t a1, void *a2), (a1, a2))                                    \
    X(2, scmGetFileVerByCompID, Plain, (uint32_t a1, uint32_t a2, uint16_t a3, uint32_t a4, void *a5),     \
      (a1, a2, a3, a4, a5))                                                                                \
    X(3, scmGetFileVerByHandle, Plain, (uint32_t a1, uint32_t a2, uint32_t a3, void *a4), (a1, a2, a3, a4)) \
    X(4, scmGetFileVerByName, Plain, (uint32_t a1, const char *a2, uint32_t a3, void *a4), (a1, a2, a3, a4)) \
    X(5, scmGetFileVerSizeByCompID, Plain, (uint32_t a1, uint32_t a2, uint16_t a3, uint32_t a4),           \
      (a1, a2, a3, a4))                                                                                    \
    X(6, scmGetFileVerSizeByHandle, Plain, (uint32_t a1, uint32_t a2, uint32_t a3), (a1, a2, a3))          \
    X(7, scmGetFileVerSizeByName, Plain, (uint32_t a1, const char *a2, uint32_t a3), (a1, a2, a3))         \
    X(8, scmModLocateFile, Plain, (int32_t handle, void *reserved, const char *rule, char **path),          \
      (handle, reserved, rule, path))                                                                      \
    X(9, scmStart, Start, (int32_t *cell, uint32_t option), (cell, option))                                \
    X(10, scmStop, Stop, (int32_t *cell, uint32_t option), (cell, option))                                 \
    X(11, scmVerQueryInfo, Plain, (uint32_t a1, void *a2, void *a3), (a1, a2, a3))                         \
    X(12, scmVerQueryValue, Plain, (int32_t handle, const char *rule, const char *key, char **value),      \
      (handle, rule, key, value))                                                                          \
    X(13, scmEventLogInstall, Plain, (int32_t handle, const char *source, uint32_t a3, uint32_t a4,         \
                                      uint32_t a5),                                                        \
      (handle, source, a3, a4, a5))                                                                        \
    X(14, scmEventLogUninstall, Plain, (uint32_t a1, uint32_t a2, uint32_t a3), (a1, a2, a3))              \
    X(15, scmEventLogOpen, Plain, (int32_t handle, const char *source, int32_t *eventLog, uint32_t a4),     \
      (handle, source, eventLog, a4))                                                                      \
    X(16, scmEventLogClose, Plain, (int32_t handle, int32_t *eventLog), (handle, eventLog))                 \
    X(17, scmEventLogWriteV, Writer,                                                                       \
      (uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6, void *a7, ...), ())   \
    X(18, scmEventLogWriteTextV, Writer,                                                                   \
      (int32_t a1, int32_t a2, int32_t a3, const char *a4, const char *a5, uint32_t a6, void *a7, ...), ()) \
    X(19, scmEventLogGetLastError, Plain, (uint32_t a1, uint32_t a2, void *a3), (a1, a2, a3))

enum ServicesIndex : int16_t {
#define SERVICES_INDEX(index, name, shape, params, args) ServicesIndex_##name = index,
    SERVICES_FUNCTIONS(SERVICES_INDEX)
#undef SERVICES_INDEX
    ServicesCount
};

#define SERVICES_DECLARE(index, name, shape, params, args) Status name params;
SERVICES_FUNCTIONS(SERVICES_DECLARE)
#undef SERVICES_DECLARE

extern const char ServicesFileName[];
extern ComponentRecord ServicesComponent;
extern ImportEntry ServicesImports[ServicesCount + 1];
extern int32_t StartCount;

Status LoadServices(const char *fileName, ComponentRecord *record, ImportEntry *table);
void UnloadServices(ComponentRecord *record);

#endif
