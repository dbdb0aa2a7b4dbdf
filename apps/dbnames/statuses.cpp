/*
 * Looks status codes up in one table joined from three lists, and sorts them into those that show
 * the component was reached and those that concern the store. The lookup is a linear scan in which
 * the first match wins, so the order of the lists matters.
 */
#include "statuses.h"

#include "dbnsample.h"
#include "morvane.h"
#include "qarnith.h"

namespace {

// Every table the stack keeps, in the order a code is looked up: the
// library's own meaning of 8027 comes before the services component's.
const StatusText Statuses[] = {
#define STATUS_ROW(code, name, meaning) {code, #name, meaning},
    QARNITH_STATUSES(STATUS_ROW)
    MORVANE_STATUSES(STATUS_ROW)
    DBNSAMPLE_STATUSES(STATUS_ROW)
#undef STATUS_ROW
};

const StatusText Unknown = {0, "StatusUnknown", "a status this program does not know"};

}  // namespace

const StatusText *DescribeStatus(unsigned code)
{
    for (const StatusText &s : Statuses) {
        if (s.Code == code)
            return &s;
    }
    return &Unknown;
}

std::string StatusLine(unsigned code)
{
    const StatusText *s = DescribeStatus(code);
    // Prints the caller's code, not s->Code, which is 0 in the Unknown entry; an unlisted code
    // thus keeps its own number.
    return std::to_string(code) + " " + s->Name + ": " + s->Meaning;
}

bool BoundStatus(unsigned code)
{
    // 8201 to 8299 counts as the component's own range, so 8120 gives false and 8201 true.
    return code == 0 || (code >= 8201 && code <= 8299);
}

bool StoreStatus(unsigned code)
{
    const unsigned codes[] = {Dbn_StatusDbnStoreCorrupt,     Dbn_StatusDbnStoreReadFailed, Dbn_StatusDbnStoreWriteFailed,
                              Dbn_StatusDbnStoreBusy,        Dbn_StatusDbnStoreFull,       Dbn_StatusDbnStoreUnreachable,
                              Dbn_StatusDbnStoreTooLarge,    Dbn_StatusDbnStoreReadOnly,   Dbn_StatusDbnPathTooLong,
                              Dbn_StatusDbnDatabaseRefused};
    for (unsigned c : codes) {
        if (c == code)
            return true;
    }
    return false;
}
