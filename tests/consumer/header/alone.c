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
QarnithResult (QARNITH_CALL *HeaderGetNames)(void *, void *) = SQLGetDatabaseNames;
