/* qarnith.h - the database-names interface library (qarnith.dll).
 *
 * Needs only the standard C headers and dbnames_functions.h, shipped beside
 * it; builds as C and as C++, with MinGW and with MSVC-style compilers. The
 * prototypes are made from the same list as the library's forwarders and
 * export definition, so they cannot drift from the DLL. What each function
 * and parameter means: docs/api-reference.md in the kit.
 *
 * Every function returns a 32-bit unsigned value. The SQL functions carry
 * their status in the low 16 bits and always leave the upper 16 bits 0; the
 * DBU functions return the implementation component's 32-bit value whole.
 */
#ifndef QARNITH_H
#define QARNITH_H

#include <stdint.h>

#include "dbnames_functions.h"

#if defined(_MSC_VER) || defined(__MINGW32__) || defined(_WIN32)
#define QARNITH_CALL __stdcall
#else
#define QARNITH_CALL
#endif

#ifndef QARNITH_API
#define QARNITH_API
#endif

/* C89 compilers know inline only by their own spelling. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define QARNITH_INLINE inline
#else
#define QARNITH_INLINE __inline
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t QarnithResult;

/* Status codes the library produces itself: code, name, meaning. Any other
 * value is passed on unchanged from the services component or the
 * implementation component. 8027 comes from the services component; the
 * library gives it a meaning of its own. */
#define QARNITH_STATUSES(X)                                                                                 \
    X(0, StatusSuccess, "success")                                                                          \
    X(8004, StatusWrongPlatform, "the binding rule names another platform (\"W1\", \"W2\" or \"O3\")")        \
    X(8005, StatusNotAvailable, "the implementation component does not export this function")               \
    X(8020, StatusLoadFailed, "Windows did not load morvane.dll or the implementation component")           \
    X(8022, StatusDetaching, "called after the library was detached from the process")                      \
    X(8024, StatusNoSymbolName, "an import entry has no name to look up")                                   \
    X(8027, StatusValueAbsent, "(from the services component) the binding rule has no value for a key")     \
    X(8031, StatusUnsupported, "component kind not supported, or platform value not recognised")            \
    X(8033, StatusSymbolNotFound, "the component does not export the name looked up")                       \
    X(65535, StatusNoBootstrap, "a component was to be located before the bootstrap had started")

enum {
#define QARNITH_STATUS_ENUM(code, name, meaning) name = code,
    QARNITH_STATUSES(QARNITH_STATUS_ENUM)
#undef QARNITH_STATUS_ENUM
};

/* Low 16 bits of a result: the status that every caller tests. */
#define QARNITH_STATUS(r) ((uint16_t)((r) & 0xFFFFu))

/* The name of a status of the table above ("StatusLoadFailed"), and its
 * meaning through *meaning when that is not null; NULL (and *meaning NULL)
 * for any other value. The reference components' headers have their own. */
static QARNITH_INLINE const char *QarnithStatusName(uint32_t status, const char **meaning)
{
    const char *name = 0, *text = 0;
    switch (status) {
#define QARNITH_STATUS_CASE(code, symbol, words) \
    case code:                                   \
        name = #symbol;                          \
        text = words;                            \
        break;
        QARNITH_STATUSES(QARNITH_STATUS_CASE)
#undef QARNITH_STATUS_CASE
    default:
        break;
    }
    if (meaning)
        *meaning = text;
    return name;
}

/* The fifteen functions, declared from their list (dbnames_functions.h).
 * The kit's copy of this header has them written out in plain C. */
#define QARNITH_PROTOTYPE(index, name, shape, bytes, params, args) QARNITH_API QarnithResult QARNITH_CALL name params;
DBNAMES_FUNCTIONS(QARNITH_PROTOTYPE)
#undef QARNITH_PROTOTYPE

#ifdef __cplusplus
}
#endif

#endif /* QARNITH_H */
