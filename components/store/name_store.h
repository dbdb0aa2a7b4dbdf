// The store of database names, whatever keeps it: one table of functions
// per kind, chosen by the setting ("odbc:" and a connection string for a
// database, else a store file's path). Every operation answers 0 or a
// status of dbnsample.h and is whole or not at all; a store serves many
// threads at once and is never opened or closed inside DllMain. Names,
// hosts and texts are the ANSI code page and arrive validated; the setting
// is wide text; texts for people are UTF-8. Linked into dbnsample.dll and
// into dbnames.exe, which imports, exports and reads the store's facts.
#ifndef NAME_STORE_H
#define NAME_STORE_H

#include <stdint.h>
#include <string>
#include <vector>

#include "dbnsample.h"
#include "store_parse.h"

// Any location, for List and Count.
const int32_t StoreAnyLocation = -2;

// A change of a name's details: each part that is not "Set" keeps its value.
struct StoreChange {
    bool SetHost;
    std::string Host;
    bool SetInfo;
    std::string Info;
    int32_t Location;  // DBN_LOCAL, DBN_REMOTE or DBN_KEEP
};

// One line of what the doctor and "dbnames version" show: [ok] or [no].
struct StoreFact {
    bool Ok;
    std::string Text;  // UTF-8, one line, no control characters
};
typedef std::vector<StoreFact> StoreFacts;

struct StoreKind;

// An open store.
struct NameStore {
    const StoreKind *Kind;  // null when nothing is open
    std::wstring Setting;   // as given
    bool IsDefault;         // the default store file, whose folders are made when missing
    std::string Shown;      // the file's full path, or the connection string with its secrets masked
    void *State;            // the kind's own
};

// The operations of one kind of store. Each one is called on a store its
// own Open made.
struct StoreKind {
    const char *Name;    // "file", "odbc"
    const char *Prefix;  // of the setting: "" for the file store, "odbc:"
    // Prepares `store` (Kind, Setting and IsDefault already filled): checks
    // the setting and fills Shown and State. A store that cannot be reached
    // may still open; its operations then answer the status.
    uint32_t (*Open)(NameStore *store);
    void (*Close)(NameStore *store);
    // The names at `location` (or StoreAnyLocation), in order of their
    // folded spelling.
    uint32_t (*List)(NameStore *store, int32_t location, StoreEntries *entries);
    // The name, compared without regard to letter case: its entry, or
    // StatusDbnNotFound.
    uint32_t (*Lookup)(NameStore *store, const char *name, StoreEntry *entry);
    uint32_t (*Count)(NameStore *store, int32_t location, int32_t *count);
    // StatusDbnNameExists when the name (in any letter case) is there;
    // the file store answers StatusDbnStoreFull at DBN_NAMES_MAX names, the
    // database store holds any number.
    uint32_t (*Add)(NameStore *store, const StoreEntry &entry);
    // `dropped` receives the entry as it was.
    uint32_t (*Drop)(NameStore *store, const char *name, StoreEntry *dropped);
    // A change of letter case alone is a rename too; StatusDbnNameExists
    // when another name holds the new spelling.
    uint32_t (*Rename)(NameStore *store, const char *oldName, const char *newName);
    // `changed` receives the entry as it is now.
    uint32_t (*Modify)(NameStore *store, const char *name, const StoreChange &change, StoreEntry *changed);
    // Every entry or none, in one transaction. When names of `entries`
    // are there already (in any letter case) nothing is added, `conflicts`
    // receives those names as `entries` spell them, and the answer is
    // StatusDbnNameExists; past DBN_NAMES_MAX in a file store,
    // StatusDbnStoreFull.
    // `entries` holds no name twice.
    uint32_t (*AddAll)(NameStore *store, const StoreEntries &entries, std::vector<std::string> *conflicts);
    // What can be said of the store: where it is, whether it can be
    // reached, read and changed, how many names it holds. Changes nothing.
    void (*Facts)(NameStore *store, StoreFacts *facts);
    // The store as DBUGetInfo's store item shows it, in the ANSI code page:
    // the file's full path (its 8.3 short form where the long form cannot
    // be written in the code page), or the masked connection string.
    uint32_t (*Where)(NameStore *store, std::string *text);
};

// The kinds: the file store's in file_store.cpp, the database store's in
// odbc_names.cpp.
extern const StoreKind FileStoreKind;
extern const StoreKind OdbcStoreKind;

// The kind a setting names.
const StoreKind *StoreKindOf(const std::wstring &setting);

// The setting of this process when nothing else was set: DBNAMES_STORE,
// read as wide text, else the default store file
// %LOCALAPPDATA%\Tessaly\dbnames.txt, else Tessaly\dbnames.txt in the folder
// of `module` (null: the program). 0, StatusDbnPathTooLong or
// StatusDbnStoreReadFailed (no place at all).
uint32_t StoreSettingOfProcess(const void *module, std::wstring *setting, bool *isDefault);

// Opens the store a setting names; on success *store is open and must be
// closed. On failure nothing is left open.
uint32_t OpenStore(const std::wstring &setting, bool isDefault, NameStore *store);
void CloseStore(NameStore *store);

#endif
