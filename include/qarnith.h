/* qarnith.h - the database-names interface library (qarnith.dll).
 *
 * Self-contained: needs only the standard C headers, builds as C and C++,
 * with MinGW and with MSVC-style compilers. The library compiles against
 * this same header, so a prototype that drifts from the DLL fails its build.
 *
 * Every function returns a 32-bit unsigned value. The SQL functions carry
 * their status in the low 16 bits and always leave the upper 16 bits 0; the
 * DBU functions return the implementation component's 32-bit value whole.
 */
#ifndef QARNITH_H
#define QARNITH_H

#include <stdint.h>

#if defined(_MSC_VER) || defined(__MINGW32__) || defined(_WIN32)
#define QARNITH_CALL __stdcall
#else
#define QARNITH_CALL
#endif

#ifndef QARNITH_API
#define QARNITH_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t QarnithResult;

/* Status codes the library produces itself. Any other value is passed on
 * unchanged from the services component or the implementation component. */
enum {
    StatusSuccess        = 0,
    StatusWrongPlatform  = 8004,  /* the binding rule names a foreign platform */
    StatusNotAvailable   = 8005,  /* the function has no resolved address */
    StatusLoadFailed     = 8020,  /* the operating system did not load a component */
    StatusDetaching      = 8022,  /* called after the library was detached */
    StatusNoSymbolName   = 8024,  /* an import entry has no name to look up */
    StatusValueAbsent    = 8027,  /* (services) the rule has no value for the key */
    StatusUnsupported    = 8031,  /* kind not supported / platform not recognised */
    StatusSymbolNotFound = 8033,  /* the component does not export the name */
    StatusNoBootstrap    = 65535  /* a component was located before bootstrap */
};

/* Low 16 bits of a result: the status that every caller tests. */
#define QARNITH_STATUS(r) ((uint16_t)((r) & 0xFFFFu))

QARNITH_API QarnithResult QARNITH_CALL SQLAddDatabaseName(void *a1, void *a2, int32_t a3, void *a4, int32_t a5, void *a6);
QARNITH_API QarnithResult QARNITH_CALL SQLDropDatabaseName(void *a1);
QARNITH_API QarnithResult QARNITH_CALL SQLGetCountDatabaseNames(void *a1);
QARNITH_API QarnithResult QARNITH_CALL SQLGetCountRemoteDatabaseNames(void *a1);
QARNITH_API QarnithResult QARNITH_CALL SQLGetDatabaseInfo(void *a1, void *a2, void *a3, void *a4, void *a5, void *a6);
QARNITH_API QarnithResult QARNITH_CALL SQLGetDatabaseNames(void *a1, void *a2);
QARNITH_API QarnithResult QARNITH_CALL SQLGetHostbyDBName(void *a1, void *a2, void *a3, void *a4);
QARNITH_API QarnithResult QARNITH_CALL SQLGetRemoteDatabaseNames(void *a1, void *a2);
QARNITH_API QarnithResult QARNITH_CALL SQLModifyDatabaseInfo(void *a1, void *a2, int32_t a3, void *a4, int32_t a5, void *a6);
QARNITH_API QarnithResult QARNITH_CALL SQLRenameDatabase(void *a1, void *a2);
QARNITH_API QarnithResult QARNITH_CALL SQLUnloadDBNames(int32_t a1);
QARNITH_API QarnithResult QARNITH_CALL DBUGetInfo(int32_t a1, uint16_t a2, uint16_t a3, int32_t a4, void *a5, int32_t a6, void *a7);
QARNITH_API QarnithResult QARNITH_CALL DBUSetInfo(int32_t a1, uint16_t a2, uint16_t a3, int32_t a4, void *a5);
QARNITH_API QarnithResult QARNITH_CALL DBUGetVersion(int32_t a1, uint16_t a2, uint16_t a3, int32_t a4, void *a5);
QARNITH_API QarnithResult QARNITH_CALL DBUStop(void *a1);

#ifdef __cplusplus
}
#endif

#endif /* QARNITH_H */
