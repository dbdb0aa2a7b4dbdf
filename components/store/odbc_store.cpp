// The database store's place: a store named "odbc:<connection string>".
// This build has none yet; such a store opens, so that it can say so in
// its facts, and every operation answers that it cannot be reached.
#include "name_store.h"

namespace {

const uint32_t NotBuilt = Dbn_StatusDbnStoreUnreachable;

uint32_t Open(NameStore *store)
{
    store->Shown = "odbc: (a database store; not built into this program)";
    return 0;
}

void Close(NameStore *)
{
}

uint32_t List(NameStore *, int32_t, StoreEntries *)
{
    return NotBuilt;
}

uint32_t Lookup(NameStore *, const char *, StoreEntry *)
{
    return NotBuilt;
}

uint32_t Count(NameStore *, int32_t, int32_t *)
{
    return NotBuilt;
}

uint32_t Add(NameStore *, const StoreEntry &)
{
    return NotBuilt;
}

uint32_t Drop(NameStore *, const char *, StoreEntry *)
{
    return NotBuilt;
}

uint32_t Rename(NameStore *, const char *, const char *)
{
    return NotBuilt;
}

uint32_t Modify(NameStore *, const char *, const StoreChange &, StoreEntry *)
{
    return NotBuilt;
}

uint32_t AddAll(NameStore *, const StoreEntries &, std::vector<std::string> *)
{
    return NotBuilt;
}

void Facts(NameStore *store, StoreFacts *facts)
{
    facts->assign(1, StoreFact{false, store->Shown});
}

uint32_t Where(NameStore *, std::string *text)
{
    *text = "odbc:";
    return 0;
}

}  // namespace

extern const StoreKind OdbcStoreKind = {"odbc", "odbc:", Open, Close, List, Lookup, Count, Add, Drop, Rename, Modify,
                                        AddAll, Facts, Where};
