/* qarnith.h with nothing before it, twice (its include guard). Compiled as
 * C and as C++, by MinGW and by clang for i686-pc-windows-msvc. */
#include "qarnith.h"
#include "qarnith.h"

/* One 32-bit unsigned result type: a caller sees all of a DBU result and
 * the upper half of an SQL result. */
typedef char QarnithResultIs32Bits[sizeof(QarnithResult) == 4 ? 1 : -1];
typedef char QarnithResultIsUnsigned[(QarnithResult)-1 > 0 ? 1 : -1];

/* A function is usable through a pointer of the header's convention, as
 * after GetProcAddress. */
QarnithResult (QARNITH_CALL *HeaderGetNames)(char *, int32_t *) = SQLGetDatabaseNames;

/* Texts read are const char *: a C++ caller passes string literals and
 * constant strings as they are, no casts (a void * parameter refuses them). */
#ifdef __cplusplus
inline QarnithResult HeaderAddsLiterals(const char *info)
{
    return SQLAddDatabaseName("name", "host", 0, info, -1, 0) | SQLRenameDatabase("name", "other") |
           DBUSetInfo(0, 1, 0x20, 1, "C:\\names.txt");
}
#endif
