// A lean database-names component for timing: each of the fifteen
// functions returns at once, so a measured call is the calling path and
// not the component's work. The SQL functions set bits above the low 16
// and the DBU functions fold their two narrow arguments into the result,
// so the benchmark can check the masking and the clearing on the path it
// times. One function per row of the list, by its shape.
#include <stdint.h>

#include "dbnames_functions.h"
#include "raw_slots.h"

// Found by the reference services component's file search.
extern "C" const char BenchImplIdentification[] __attribute__((used)) =
    "@(#);producer=qarnith bench;platform=w3;type=DIF;version=1.00;desc=Lean timing component";

#pragma GCC diagnostic ignored "-Wunused-parameter"

#define SQL_RESULT(index) (0xB0000000u | (index) << 16 | (index))
#define RESULT_Sql(index) SQL_RESULT(index)
#define RESULT_SqlUnbind(index) SQL_RESULT(index)
#define RESULT_Dbu(index) (a2 + (a3 << 16))
#define RESULT_DbuUnbind(index) 0xD0000000u

#define BENCH_FUNCTION(index, name, shape, bytes, params, args) \
    extern "C" uint32_t __stdcall name(RAW_##bytes) { return RESULT_##shape(index); }
DBNAMES_FUNCTIONS(BENCH_FUNCTION)
