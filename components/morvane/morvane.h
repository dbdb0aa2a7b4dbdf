/* morvane.h - the services component (morvane.dll).
 *
 * Twenty functions, exported under their plain names, each stdcall and
 * returning a 32-bit status: 0 for success, otherwise one of the codes of
 * MORVANE_STATUSES. Services handles and event-log handles are opaque
 * positive 32-bit values; -1 and 0 are never issued.
 */
#ifndef MORVANE_H
#define MORVANE_H

#include <stdint.h>

#include "services_functions.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Every status the component returns: code, name, meaning. 8027 is shared
 * with qarnith.dll, which treats it as "no value"; the others lie in a
 * block of their own, 8100 to 8199. */
#define MORVANE_STATUSES(X)                                                                                 \
    X(8027, StatusValueAbsent, "the binding rule has no value for the key")                                 \
    X(8101, StatusScmBadArgument, "a required pointer is null or an argument is out of range")              \
    X(8102, StatusScmBadHandle, "the services handle was not issued or was already given back")             \
    X(8103, StatusScmNoRoom, "no free slot: too many handles or event sources are held")                    \
    X(8104, StatusScmNoMemory, "not enough memory")                                                         \
    X(8110, StatusScmBadRule, "the binding rule is malformed")                                              \
    X(8111, StatusScmNotHandedOut, "the block was not handed out by the component or was already given back") \
    X(8120, StatusScmNoMatch, "no file matches the binding rule")                                           \
    X(8121, StatusScmPathNotInCodePage, "the chosen file's path cannot be written in the ANSI code page and has no 8.3 short name") \
    X(8130, StatusScmBadSource, "the event source name is empty, too long or holds a character not allowed") \
    X(8131, StatusScmSourceNotInstalled, "the event source is not installed")                               \
    X(8132, StatusScmBadEventLog, "the event-log handle was not issued or was already closed")              \
    X(8133, StatusScmLogOpenFailed, "the event log file cannot be opened or created")                       \
    X(8134, StatusScmLogWriteFailed, "the event log file could not be written")                             \
    X(8140, StatusScmNoVersionInfo, "the file has no version information or cannot be read")                \
    X(8141, StatusScmBufferTooSmall, "the buffer is smaller than the version information")                  \
    X(8190, StatusScmNotSupported, "the function or the mode asked for is not supported")

#define MORVANE_STATUS_ENUM(code, name, meaning) Morvane_##name = code,
enum MorvaneStatus { MORVANE_STATUSES(MORVANE_STATUS_ENUM) Morvane_StatusOk = 0 };
#undef MORVANE_STATUS_ENUM

/* Limits. */
#define MORVANE_RULE_MAX 1023    /* bytes of a binding rule */
#define MORVANE_RULE_PAIRS 16    /* key=value pairs in one rule */
#define MORVANE_SOURCE_MAX 63    /* characters of an event source name */
#define MORVANE_WRITE_ARGS 16    /* further arguments of one event-log write */

/* Event-log open mode: the one mode offered, appending. */
#define MORVANE_LOG_APPEND 2

/* The environment variables the component reads. */
#define MORVANE_PATH_VARIABLE "MORVANE_PATH" /* further directories for scmModLocateFile */
#define MORVANE_TRUST_VARIABLE "MORVANE_TRUST" /* publishers a process trusts, beside the machine's */
#define MORVANE_LOG_VARIABLE "MORVANE_LOG"   /* the event log file */
#define MORVANE_LOG_FILE "events.log"      /* the default log's name, under %LOCALAPPDATA%\Tessaly */

/* A parsed binding rule, handed out by scmVerQueryInfo in one block and
 * taken back by scmFreeVerQueryInfo. Directory is "" when the rule names
 * none; keys keep the rule's spelling. */
typedef struct ScmRulePair {
    const char *Key;
    const char *Value;
} ScmRulePair;

typedef struct ScmRuleInfo {
    const char *Directory;
    const char *Pattern;
    uint32_t PairCount;
    ScmRulePair Pairs[MORVANE_RULE_PAIRS];
} ScmRuleInfo;

#define MORVANE_API __stdcall

/* The twenty functions, declared from the one list of them that the
 * library's glue shares (services_functions.h, which also gives the types
 * ScmFn_scmStart and so on for callers that resolve them by name). The
 * writers take their further arguments as a list: `more` is the address of
 * a cell that holds the address of the first of `count` consecutive 32-bit
 * arguments. WriteV appends them as decimal numbers, WriteTextV as strings.
 * The text is written as it stands. */
#define MORVANE_DECLARE(index, name, shape, bytes, params, args) \
    uint32_t MORVANE_API name SERVICES_COMPONENT_PARAMS(shape, params);
SERVICES_FUNCTIONS(MORVANE_DECLARE)
#undef MORVANE_DECLARE

#ifdef __cplusplus
}
#endif

#endif /* MORVANE_H */
