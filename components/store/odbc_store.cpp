// The database store's kind: a store named "odbc:<connection string>",
// its operations those of odbc_names.h on the string after the prefix.
#include "name_store.h"

#include "odbc_names.h"

namespace {

const size_t PrefixLength = 5;  // "odbc:"

// Valid only between Open and Close: State owns the string on the heap, and every operation below
// reads it through here without a null check.
const std::wstring &Connection(NameStore *store)
{
    return *(const std::wstring *)store->State;
}

// State is set first because Connection reads it for the shown text. The setting must carry its
// prefix: substr throws on one shorter than PrefixLength. No connection is made here, so an
// unreachable server shows only at the first operation.
uint32_t Open(NameStore *store)
{
    store->State = new std::wstring(store->Setting.substr(PrefixLength));
    store->Shown = OdbcNamesShown(Connection(store));
    return 0;
}

// Also ends the process's one connection, which is not tied to this store object.
void Close(NameStore *store)
{
    delete (std::wstring *)store->State;
    store->State = nullptr;
    OdbcNamesClose();
}

uint32_t List(NameStore *store, int32_t location, StoreEntries *entries)
{
    return OdbcNamesList(Connection(store), location, entries);
}

uint32_t Lookup(NameStore *store, const char *name, StoreEntry *entry)
{
    return OdbcNamesLookup(Connection(store), name, entry);
}

uint32_t Count(NameStore *store, int32_t location, int32_t *count)
{
    return OdbcNamesCount(Connection(store), location, count);
}

uint32_t Add(NameStore *store, const StoreEntry &entry)
{
    return OdbcNamesAdd(Connection(store), entry);
}

uint32_t Drop(NameStore *store, const char *name, StoreEntry *dropped)
{
    return OdbcNamesDrop(Connection(store), name, dropped);
}

uint32_t Rename(NameStore *store, const char *oldName, const char *newName)
{
    return OdbcNamesRename(Connection(store), oldName, newName);
}

uint32_t Modify(NameStore *store, const char *name, const StoreChange &change, StoreEntry *changed)
{
    return OdbcNamesModify(Connection(store), name, change, changed);
}

uint32_t AddAll(NameStore *store, const StoreEntries &entries, std::vector<std::string> *conflicts)
{
    return OdbcNamesAddAll(Connection(store), entries, conflicts);
}

void Facts(NameStore *store, StoreFacts *facts)
{
    OdbcNamesFacts(Connection(store), facts);
}

// The ANSI form, unlike Shown, which Open fills with the UTF-8 form.
uint32_t Where(NameStore *store, std::string *text)
{
    *text = OdbcNamesShownAnsi(Connection(store));
    return 0;
}

}  // namespace

// A const at namespace scope is local to its file in C++; extern gives it the linkage other files
// need. The functions are matched by position, so their order must follow StoreKind.
extern const StoreKind OdbcStoreKind = {"odbc", "odbc:", Open, Close, List, Lookup, Count, Add, Drop, Rename, Modify,
                                        AddAll, Facts, Where};
