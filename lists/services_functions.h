/* The twenty functions of the services component, morvane.dll: the one list
 * that the glue, its import table, the reference component's prototypes
 * and the doubles are all made from. C and C++.
 */
#ifndef QARNITH_SERVICES_FUNCTIONS_H
#define QARNITH_SERVICES_FUNCTIONS_H

#include <stdint.h>

#if defined(_MSC_VER) || defined(__MINGW32__) || defined(_WIN32)
#define SERVICES_CALL __stdcall
#else
#define SERVICES_CALL
#endif

/* The component's file, found by the library's own search; the sample
 * component finds the one loaded by this name too. */
#define SERVICES_FILE_NAME "morvane.dll"

/* The component's types that the arguments name; morvane.h defines them. */
typedef struct ScmRuleInfo ScmRuleInfo;

/* Every services function, in the order of ServicesImports (which is also
 * the order of the look-ups), with the component's own argument types.
 * Shape says how the glue forwards it:
 *   Plain  - load on first use, forward, return the result unchanged;
 *   Start  - as Plain, and count the call;
 *   Stop   - as Plain, uncount a successful stop, free the component after
 *            the last handle;
 *   Writer - seven fixed arguments (the row's) and a list of further ones:
 *            the glue takes them as "...", the component as an eighth
 *            argument `more`, the address of a cell that holds the address
 *            of the first further argument.
 * Bytes is the size of the component's arguments on the stack (a writer's
 * eighth included): it decorates the stdcall name. A uint16_t argument
 * reaches the component zero-extended to 32 bits. */
#define SERVICES_FUNCTIONS(X)                                                                                   \
    X(0, scmFreeASCIIZ, Plain, 8, (int32_t handle, char *text), (handle, text))                                 \
    X(1, scmFreeVerQueryInfo, Plain, 8, (int32_t handle, ScmRuleInfo *info), (handle, info))                   \
    X(2, scmGetFileVerByCompID, Plain, 20,                                                                      \
      (int32_t handle, uint32_t component, uint16_t id, uint32_t size, void *buffer),                          \
      (handle, component, id, size, buffer))                                                                    \
    X(3, scmGetFileVerByHandle, Plain, 16, (int32_t handle, void *module, uint32_t size, void *buffer),        \
      (handle, module, size, buffer))                                                                           \
    X(4, scmGetFileVerByName, Plain, 16, (int32_t handle, const char *path, uint32_t size, void *buffer),      \
      (handle, path, size, buffer))                                                                             \
    X(5, scmGetFileVerSizeByCompID, Plain, 16,                                                                  \
      (int32_t handle, uint32_t component, uint16_t id, uint32_t *size), (handle, component, id, size))        \
    X(6, scmGetFileVerSizeByHandle, Plain, 12, (int32_t handle, void *module, uint32_t *size),                 \
      (handle, module, size))                                                                                   \
    X(7, scmGetFileVerSizeByName, Plain, 12, (int32_t handle, const char *path, uint32_t *size),               \
      (handle, path, size))                                                                                     \
    X(8, scmModLocateFile, Plain, 16, (int32_t handle, void *reserved, const char *rule, char **path),          \
      (handle, reserved, rule, path))                                                                           \
    X(9, scmStart, Start, 8, (int32_t *cell, uint32_t reserved), (cell, reserved))                              \
    X(10, scmStop, Stop, 8, (int32_t *cell, uint32_t reserved), (cell, reserved))                               \
    X(11, scmVerQueryInfo, Plain, 12, (int32_t handle, const char *rule, ScmRuleInfo **info),                  \
      (handle, rule, info))                                                                                     \
    X(12, scmVerQueryValue, Plain, 16, (int32_t handle, const char *rule, const char *key, char **value),       \
      (handle, rule, key, value))                                                                               \
    X(13, scmEventLogInstall, Plain, 20,                                                                        \
      (int32_t handle, const char *source, uint32_t reserved1, uint32_t reserved2, uint32_t reserved3),         \
      (handle, source, reserved1, reserved2, reserved3))                                                        \
    X(14, scmEventLogUninstall, Plain, 12, (int32_t handle, const char *source, uint32_t reserved),             \
      (handle, source, reserved))                                                                               \
    X(15, scmEventLogOpen, Plain, 16, (int32_t handle, const char *source, int32_t *eventLog, uint32_t mode),   \
      (handle, source, eventLog, mode))                                                                         \
    X(16, scmEventLogClose, Plain, 8, (int32_t handle, int32_t *eventLog), (handle, eventLog))                  \
    X(17, scmEventLogWriteV, Writer, 32,                                                                        \
      (int32_t handle, int32_t eventLog, uint32_t type, uint32_t eventId, uint32_t reserved, uint32_t count,    \
       const char *text),                                                                                       \
      (handle, eventLog, type, eventId, reserved, count, text))                                                 \
    X(18, scmEventLogWriteTextV, Writer, 32,                                                                    \
      (int32_t handle, int32_t eventLog, uint32_t type, const char *category, const char *text, uint32_t count, \
       void *reserved),                                                                                         \
      (handle, eventLog, type, category, text, count, reserved))                                                \
    X(19, scmEventLogGetLastError, Plain, 12, (int32_t handle, int32_t eventLog, uint32_t *error),              \
      (handle, eventLog, error))

/* A row's argument list as each side declares it. */
#define SERVICES_UNWRAP(...) __VA_ARGS__
#define SERVICES_COMPONENT_PARAMS_Plain(params) params
#define SERVICES_COMPONENT_PARAMS_Start(params) params
#define SERVICES_COMPONENT_PARAMS_Stop(params) params
#define SERVICES_COMPONENT_PARAMS_Writer(params) (SERVICES_UNWRAP params, const uint32_t *const *more)
#define SERVICES_GLUE_PARAMS_Plain(params) params
#define SERVICES_GLUE_PARAMS_Start(params) params
#define SERVICES_GLUE_PARAMS_Stop(params) params
#define SERVICES_GLUE_PARAMS_Writer(params) (SERVICES_UNWRAP params, ...)
/* The component's arguments: SERVICES_COMPONENT_PARAMS(shape, params). */
#define SERVICES_COMPONENT_PARAMS(shape, params) SERVICES_COMPONENT_PARAMS_##shape(params)
/* The glue's arguments: SERVICES_GLUE_PARAMS(shape, params). */
#define SERVICES_GLUE_PARAMS(shape, params) SERVICES_GLUE_PARAMS_##shape(params)

/* For programs that resolve the component's functions by name:
 * ScmFn_scmStart and so on, the type of each exported function. */
#define SERVICES_FUNCTION_TYPE(index, name, shape, bytes, params, args) \
    typedef uint32_t(SERVICES_CALL *ScmFn_##name) SERVICES_COMPONENT_PARAMS(shape, params);
SERVICES_FUNCTIONS(SERVICES_FUNCTION_TYPE)
#undef SERVICES_FUNCTION_TYPE

/* Every row's index is its position in the list. */
#define SERVICES_POSITION(index, name, shape, bytes, params, args) ServicesPosition_##name,
enum ServicesPosition { SERVICES_FUNCTIONS(SERVICES_POSITION) ServicesCount };
#undef SERVICES_POSITION

#endif
