/*
 * Turns a driver's SQLSTATE and native code into an outcome, and an outcome into a status, by
 * searching or expanding the lists in the header. A caller first gets a dialect from the DBMS
 * name, then classifies each diagnostic with it. The only data is a constant table, so calls share
 * no changing state.
 */
#include "odbc_states.h"

#include <string.h>

namespace {

struct StateRow {
    OdbcDialect Dialect;
    const char *State;
    int32_t Native;
    OdbcOutcome Outcome;
};

#define ODBC_STATE_ROW(dialect, state, native, outcome) {dialect, state, native, outcome},
const StateRow Rows[] = {ODBC_STATE_ROWS(ODBC_STATE_ROW)};
#undef ODBC_STATE_ROW

// Compares only the row's own length, so a two-character class such as "08" covers "08006", while
// a five-character row needs the whole state.
bool Matches(const StateRow &row, const char *state, int32_t native)
{
    size_t n = strlen(row.State);
    return strncmp(row.State, state, n) == 0 && (n == 5 ? state[5] == '\0' : true) &&
           (row.Native == -1 || row.Native == native);
}

// Row order decides: "08001" must stand before "08", or the class would take it. Without a match,
// *outcome keeps the caller's value.
bool Find(OdbcDialect dialect, const char *state, int32_t native, OdbcOutcome *outcome)
{
    for (const StateRow &row : Rows) {
        if (row.Dialect == dialect && Matches(row, state, native)) {
            *outcome = row.Outcome;
            return true;
        }
    }
    return false;
}

}  // namespace

OdbcOutcome OdbcClassify(OdbcDialect dialect, const char *state, int32_t native)
{
    OdbcOutcome outcome = OdbcRefused;
    if (state == nullptr || strlen(state) != 5)
        return outcome;
    // PostgreSQL's "08006" has no row of its own, so it falls through to the general "08" and
    // gives OdbcLinkLost.
    if (dialect != OdbcAnyDriver && Find(dialect, state, native, &outcome))
        return outcome;
    Find(OdbcAnyDriver, state, native, &outcome);
    return outcome;
}

uint32_t OdbcOutcomeStatus(OdbcOutcome outcome)
{
    switch (outcome) {
#define ODBC_OUTCOME_CASE(name, status, meaning) \
    case name:                                   \
        return Dbn_##status;
        ODBC_OUTCOMES(ODBC_OUTCOME_CASE)
#undef ODBC_OUTCOME_CASE
    default:
        return Dbn_StatusDbnDatabaseRefused;
    }
}

const char *OdbcOutcomeName(OdbcOutcome outcome)
{
    switch (outcome) {
#define ODBC_OUTCOME_CASE(name, status, meaning) \
    case name:                                   \
        return #name;
        ODBC_OUTCOMES(ODBC_OUTCOME_CASE)
#undef ODBC_OUTCOME_CASE
    default:
        return "OdbcRefused";
    }
}

OdbcDialect OdbcDialectOf(const char *dbmsName)
{
// The empty name of OdbcAnyDriver is skipped, since a zero-length prefix would match every DBMS.
#define ODBC_DIALECT_MATCH(name, shown, dbms)                                      \
    if (dbms[0] != '\0' && dbmsName != nullptr && strncmp(dbmsName, dbms, strlen(dbms)) == 0) \
        return name;
    ODBC_DIALECTS(ODBC_DIALECT_MATCH)
#undef ODBC_DIALECT_MATCH
    return OdbcAnyDriver;
}

const char *OdbcDialectShown(OdbcDialect dialect)
{
    switch (dialect) {
#define ODBC_DIALECT_CASE(name, shown, dbms) \
    case name:                               \
        return shown;
        ODBC_DIALECTS(ODBC_DIALECT_CASE)
#undef ODBC_DIALECT_CASE
    default:
        return "any driver";
    }
}

std::string OdbcStatusText(uint32_t status)
{
    // Stays for a number not in the list, which is still printed.
    const char *name = "StatusUnknown";
    switch (status) {
#define ODBC_STATUS_NAME(code, symbol, text) \
    case code:                               \
        name = #symbol;                      \
        break;
        DBNSAMPLE_STATUSES(ODBC_STATUS_NAME)
#undef ODBC_STATUS_NAME
    default:
        break;
    }
    return "status " + std::to_string(status) + " " + name;
}
