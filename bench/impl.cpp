// A lean database-names component for timing: each of the fifteen
// functions returns at once, so a measured call is the calling path and
// not the component's work. The SQL functions set bits above the low 16
// and the DBU functions fold their two narrow arguments into the result,
// so the benchmark can check the masking and the clearing on the path it
// times.
#include <stdint.h>

// Found by the reference services component's file search.
extern "C" const char BenchImplIdentification[] __attribute__((used)) =
    "@(#);producer=qarnith bench;platform=w3;type=DIF;version=1.00;desc=Lean timing component";

#define API extern "C" uint32_t __stdcall
#define SQL_RESULT(index) (0xB0000000u | (index) << 16 | (index))
#define U uint32_t

API SQLAddDatabaseName(U, U, U, U, U, U) { return SQL_RESULT(0); }
API SQLDropDatabaseName(U) { return SQL_RESULT(1); }
API SQLGetCountDatabaseNames(U) { return SQL_RESULT(2); }
API SQLGetCountRemoteDatabaseNames(U) { return SQL_RESULT(3); }
API SQLGetDatabaseInfo(U, U, U, U, U, U) { return SQL_RESULT(4); }
API SQLGetDatabaseNames(U, U) { return SQL_RESULT(5); }
API SQLGetHostbyDBName(U, U, U, U) { return SQL_RESULT(6); }
API SQLGetRemoteDatabaseNames(U, U) { return SQL_RESULT(7); }
API SQLModifyDatabaseInfo(U, U, U, U, U, U) { return SQL_RESULT(8); }
API SQLRenameDatabase(U, U) { return SQL_RESULT(9); }
API SQLUnloadDBNames(U) { return SQL_RESULT(10); }
API DBUGetInfo(U, U a2, U a3, U, U, U, U) { return a2 + (a3 << 16); }
API DBUSetInfo(U, U a2, U a3, U, U) { return a2 + (a3 << 16); }
API DBUGetVersion(U, U a2, U a3, U, U) { return a2 + (a3 << 16); }
API DBUStop(U) { return 0xD0000000u; }
