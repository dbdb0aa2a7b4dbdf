// What the database store makes of a driver's refusal: the diagnostic
// record's SQLSTATE and native code, as the driver (a host library under
// Wine, any driver a user names) reports them, and the DBMS name it gives.
//
// Input: a dialect byte, four bytes of native code (little-endian), then
// NUL-separated chunks: the SQLSTATE, the DBMS name.
//
// Properties: a state is classified by the first row of the driver's own
// table that names it (its five characters, or its class of two) and its
// native code (or any), else by the first row of the table for any
// driver, else refused; a state that is not five characters is refused.
// Every outcome has a status of the component's table and a name. A DBMS
// name is the dialect whose name it begins with, else any driver.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "check.h"
#include "inputs.h"
#include "odbc_states.h"

namespace {

struct Row {
    OdbcDialect Dialect;
    const char *State;
    int32_t Native;
    OdbcOutcome Outcome;
};

#define FUZZ_STATE_ROW(dialect, state, native, outcome) {dialect, state, native, outcome},
const Row Rows[] = {ODBC_STATE_ROWS(FUZZ_STATE_ROW)};
#undef FUZZ_STATE_ROW

bool Names(const Row &row, const std::string &state, int32_t native)
{
    std::string named = row.State;
    bool stateMatches = named.size() == 5 ? state == named : state.compare(0, named.size(), named) == 0;
    return stateMatches && (row.Native == -1 || row.Native == native);
}

OdbcOutcome Reference(OdbcDialect dialect, const std::string &state, int32_t native)
{
    if (state.size() != 5)
        return OdbcRefused;
    for (OdbcDialect table : {dialect, OdbcAnyDriver}) {
        for (const Row &row : Rows)
            if (row.Dialect == table && Names(row, state, native))
                return row.Outcome;
    }
    return OdbcRefused;
}

const uint32_t Statuses[] = {
#define FUZZ_OUTCOME_STATUS(name, status, meaning) Dbn_##status,
    ODBC_OUTCOMES(FUZZ_OUTCOME_STATUS)
#undef FUZZ_OUTCOME_STATUS
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    OdbcDialect dialect = (OdbcDialect)(data[0] % OdbcDialectCount);
    int32_t native = (int32_t)((uint32_t)data[1] | (uint32_t)data[2] << 8 | (uint32_t)data[3] << 16 |
                               (uint32_t)data[4] << 24);
    std::vector<std::string> chunks = Chunks(data + 5, size - 5);
    chunks.resize(2);
    const std::string &state = chunks[0], &dbms = chunks[1];

    // Each in a buffer of its own exact size, as a driver's record leaves it.
    std::vector<char> exact(state.begin(), state.end());
    exact.push_back('\0');
    OdbcOutcome outcome = OdbcClassify(dialect, exact.data(), native);
    OdbcOutcome expected = Reference(dialect, state, native);
    FUZZ_CHECK(outcome == expected, "state \"%s\", native %d, dialect %d: %s, not %s", state.c_str(), (int)native,
               (int)dialect, OdbcOutcomeName(outcome), OdbcOutcomeName(expected));
    FUZZ_CHECK(outcome >= 0 && outcome < OdbcOutcomeCount && OdbcOutcomeStatus(outcome) == Statuses[outcome] &&
                   OdbcOutcomeName(outcome) != nullptr,
               "outcome %d", (int)outcome);

    OdbcDialect named = OdbcDialectOf(dbms.c_str());
    OdbcDialect begins = OdbcAnyDriver;
#define FUZZ_DIALECT_BEGINS(name, shown, prefix) \
    if (begins == OdbcAnyDriver && prefix[0] != '\0' && dbms.compare(0, strlen(prefix), prefix) == 0) \
        begins = name;
    ODBC_DIALECTS(FUZZ_DIALECT_BEGINS)
#undef FUZZ_DIALECT_BEGINS
    FUZZ_CHECK(named == begins, "DBMS \"%s\": dialect %d, not %d", dbms.c_str(), (int)named, (int)begins);
    return 0;
}
