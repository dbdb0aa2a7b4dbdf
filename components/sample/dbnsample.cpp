// The fifteen database-names functions of the sample component. Each one
// takes the store's lock for its whole course, so a change is a read, an
// edit and one atomic replacement that no other process can interleave.
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include <string>

#include "audit.h"
#include "list_checks.h"
#include "dbnsample.h"
#include "name_store.h"
#include "odbc_names.h"
#include "text.h"
#include "wide_text.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

// Read by the services component's locator; never by this code.
extern "C" __attribute__((used)) const char Identification[] =
    "@(#);producer=Tessaly Software, Inc.;platform=w3;type=DIF;version=1.20;desc=Sample Database Names Component";

namespace {

const uint16_t VersionMajor = 1;
const uint16_t VersionMinor = 0x20;
const char VersionText[] = "1.20";
const char Description[] = "Sample database-names component: names kept in a store file or in a database through ODBC";

// The store in use: opened on the first call that needs it, kept for the
// calls after it while the setting stays, closed by SQLUnloadDBNames and
// DBUStop (never in DllMain). Calls share it; a change of the setting
// waits for them to end.
SRWLOCK StoreLock = SRWLOCK_INIT;
NameStore Current;
SRWLOCK SettingLock = SRWLOCK_INIT;
std::wstring SettingOverride;  // DBUSetInfo's, empty when none

uint32_t SettingNow(std::wstring *setting, bool *isDefault)
{
    AcquireSRWLockShared(&SettingLock);
    *setting = SettingOverride;
    ReleaseSRWLockShared(&SettingLock);
    *isDefault = false;
    return setting->empty() ? StoreSettingOfProcess(&__ImageBase, setting, isDefault) : 0;
}

bool IsCurrent(const std::wstring &setting, bool isDefault)
{
    return Current.Kind != nullptr && Current.Setting == setting && Current.IsDefault == isDefault;
}

// Runs `work` on the store the setting names now, sharing it with the
// other calls; opening it (the first time, or for a new setting) is done
// alone, and the work then shares it too, so that no call waits for
// another's work on the store.
template <typename Work> uint32_t WithStore(Work work)
{
    // The setting is read again after each opening, so that calls that
    // read it on both sides of a change agree on the newer one.
    for (;;) {
        std::wstring setting;
        bool isDefault;
        uint32_t status = SettingNow(&setting, &isDefault);
        if (status != 0)
            return status;
        AcquireSRWLockShared(&StoreLock);
        if (IsCurrent(setting, isDefault)) {
            status = work(&Current);
            ReleaseSRWLockShared(&StoreLock);
            return status;
        }
        ReleaseSRWLockShared(&StoreLock);
        AcquireSRWLockExclusive(&StoreLock);
        if (!IsCurrent(setting, isDefault)) {
            CloseStore(&Current);
            OdbcNamesLogTo(Audit);  // what a database refused, with its SQLSTATE
            status = OpenStore(setting, isDefault, &Current);
        }
        ReleaseSRWLockExclusive(&StoreLock);
        if (status != 0)
            return status;
    }
}

void CloseCurrent()
{
    AcquireSRWLockExclusive(&StoreLock);
    CloseStore(&Current);
    ReleaseSRWLockExclusive(&StoreLock);
}

const char *StatusName(uint32_t status)
{
    switch (status) {
#define DBNSAMPLE_STATUS_CASE(code, name, meaning) \
    case code:                                     \
        return #name;
        DBNSAMPLE_STATUSES(DBNSAMPLE_STATUS_CASE)
#undef DBNSAMPLE_STATUS_CASE
    default:
        return "StatusUnknown";
    }
}

// The store in use, as the interface's char text shows it.
uint32_t ShownStore(std::string *text)
{
    return WithStore([&](NameStore *store) { return store->Kind->Where(store, text); });
}

// The store in use for a message: as the store item shows it, else as
// it was given.
std::string StoreForMessage()
{
    std::string text;
    if (ShownStore(&text) == 0)
        return text;
    std::wstring setting;
    bool isDefault;
    return SettingNow(&setting, &isDefault) == 0 ? AnsiForMessage(setting) : "(none)";
}

// A change done is logged as information; one that failed as an error
// with its status and the store, so that a failure leaves a trace.
uint32_t Logged(uint32_t status, const std::string &done, const std::string &attempt)
{
    if (status == 0) {
        Audit(AuditInformation, done.c_str());
        return status;
    }
    std::string text = attempt + " failed: " + std::to_string(status) + " " + StatusName(status);
    text += "; store " + StoreForMessage();
    Audit(AuditError, text.c_str());
    return status;
}

std::string Shown(const char *name)
{
    return name != nullptr ? name : "(null)";
}

// The information text of an add or a modify: null means "", a length of
// -1 means up to the NUL.
uint32_t TakeInfo(const char *info, int32_t length, std::string *out)
{
    if (info == nullptr) {
        out->clear();
        return length == -1 || length == 0 ? 0 : Dbn_StatusDbnBadArgument;
    }
    if (length < -1)
        return Dbn_StatusDbnBadArgument;
    size_t size = length == -1 ? strlen(info) : (size_t)length;
    if (size > DBN_INFO_MAX)
        return Dbn_StatusDbnBadText;
    if (length != -1 && memchr(info, '\0', size) != nullptr)
        return Dbn_StatusDbnBadText;
    if (!ValidText(info, size, DBN_INFO_MAX))
        return Dbn_StatusDbnBadText;
    out->assign(info, size);
    return 0;
}

uint32_t TakeHost(const char *host, std::string *out)
{
    size_t size = strlen(host);
    if (!ValidText(host, size, DBN_HOST_MAX))
        return Dbn_StatusDbnBadText;
    out->assign(host, size);
    return 0;
}

// A text and its NUL into a caller's buffer; *size is the buffer's size on
// entry and the size needed on return. A null size leaves the text out.
uint32_t PutText(const std::string &text, char *buffer, int32_t *size)
{
    if (size == nullptr)
        return 0;
    int32_t needed = (int32_t)text.size() + 1;
    int32_t room = *size;
    *size = needed;
    if (buffer == nullptr)
        return 0;
    if (room < needed)
        return Dbn_StatusDbnBufferTooSmall;
    memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

uint32_t Count(int32_t location, int32_t *count)
{
    if (count == nullptr)
        return Dbn_StatusDbnBadArgument;
    return WithStore([&](NameStore *store) { return store->Kind->Count(store, location, count); });
}

// The store lists its names in order of their folded spelling already.
uint32_t Names(int32_t location, char *buffer, int32_t *size)
{
    if (size == nullptr || *size < 0)
        return Dbn_StatusDbnBadArgument;
    return WithStore([&](NameStore *store) {
        StoreEntries entries;
        uint32_t status = store->Kind->List(store, location, &entries);
        if (status != 0)
            return status;
        std::string list;
        for (const StoreEntry &entry : entries)
            list.append(entry.Name).push_back('\0');
        // PutText adds the NUL that closes the list.
        return PutText(list, buffer, size);
    });
}

bool ValidLocation(int32_t location)
{
    return location == DBN_LOCAL || location == DBN_REMOTE;
}

std::string Describe(const StoreEntry &entry)
{
    return entry.Name + " (" + StoreLocationName(entry.Location) + ", host " + entry.Host + ")";
}

uint32_t CheckVersion(int32_t flags, uint32_t major, uint32_t minor)
{
    if (flags != 0)
        return Dbn_StatusDbnBadArgument;
    return (major == VersionMajor && minor <= VersionMinor) ? 0 : Dbn_StatusDbnVersionMismatch;
}

uint32_t Forget()
{
    AcquireSRWLockExclusive(&SettingLock);
    SettingOverride.clear();
    ReleaseSRWLockExclusive(&SettingLock);
    CloseCurrent();
    return 0;
}

uint32_t AddName(const char *name, const char *host, int32_t location, const char *info, int32_t infoLength,
                 void *reserved, std::string *done)
{
    if (name == nullptr || reserved != nullptr || !ValidLocation(location))
        return Dbn_StatusDbnBadArgument;
    if (!ValidStoreName(name))
        return Dbn_StatusDbnBadName;
    StoreEntry added;
    added.Name = name;
    added.Location = location;
    uint32_t status = TakeHost(host == nullptr || host[0] == '\0' ? "localhost" : host, &added.Host);
    if (status == 0)
        status = TakeInfo(info, infoLength, &added.Info);
    if (status != 0)
        return status;
    status = WithStore([&](NameStore *store) { return store->Kind->Add(store, added); });
    *done = "added " + Describe(added);
    return status;
}

// `work` on the store for one name a call gives, checked first.
template <typename Work> uint32_t WithName(const char *name, Work work)
{
    if (name == nullptr)
        return Dbn_StatusDbnBadArgument;
    if (!ValidStoreName(name))
        return Dbn_StatusDbnBadName;
    return WithStore(work);
}

uint32_t DropName(const char *name, std::string *done)
{
    StoreEntry dropped;
    uint32_t status = WithName(name, [&](NameStore *store) { return store->Kind->Drop(store, name, &dropped); });
    *done = "dropped " + Describe(dropped);
    return status;
}

uint32_t ModifyInfo(const char *name, const char *host, int32_t location, const char *info, int32_t infoLength,
                    void *reserved, std::string *done)
{
    if (name == nullptr || reserved != nullptr || (location != DBN_KEEP && !ValidLocation(location)))
        return Dbn_StatusDbnBadArgument;
    if (!ValidStoreName(name))
        return Dbn_StatusDbnBadName;
    StoreChange change = {host != nullptr, std::string(), info != nullptr, std::string(), location};
    uint32_t status = 0;
    if (host != nullptr)
        status = TakeHost(host[0] == '\0' ? "localhost" : host, &change.Host);
    if (status == 0 && info != nullptr)
        status = TakeInfo(info, infoLength, &change.Info);
    if (status != 0)
        return status;
    StoreEntry changed;
    status = WithStore([&](NameStore *store) { return store->Kind->Modify(store, name, change, &changed); });
    *done = "changed " + Describe(changed);
    return status;
}

uint32_t RenameName(const char *oldName, const char *newName, std::string *done)
{
    if (oldName == nullptr || newName == nullptr)
        return Dbn_StatusDbnBadArgument;
    if (!ValidStoreName(oldName) || !ValidStoreName(newName))
        return Dbn_StatusDbnBadName;
    uint32_t status = WithStore([&](NameStore *store) { return store->Kind->Rename(store, oldName, newName); });
    *done = std::string("renamed ") + oldName + " to " + newName;
    return status;
}

}  // namespace

extern "C" {

uint32_t __stdcall SQLAddDatabaseName(const char *name, const char *host, int32_t location, const char *info,
                                      int32_t infoLength, void *reserved)
{
    std::string done;
    return Logged(AddName(name, host, location, info, infoLength, reserved, &done), done, "add " + Shown(name));
}

uint32_t __stdcall SQLDropDatabaseName(const char *name)
{
    std::string done;
    return Logged(DropName(name, &done), done, "drop " + Shown(name));
}

uint32_t __stdcall SQLGetCountDatabaseNames(int32_t *count)
{
    return Count(DBN_LOCAL, count);
}

uint32_t __stdcall SQLGetCountRemoteDatabaseNames(int32_t *count)
{
    return Count(DBN_REMOTE, count);
}

uint32_t __stdcall SQLGetDatabaseInfo(const char *name, char *hostBuffer, int32_t *hostSize, char *infoBuffer,
                                      int32_t *infoSize, int32_t *location)
{
    StoreEntry entry;
    uint32_t status = WithName(name, [&](NameStore *store) { return store->Kind->Lookup(store, name, &entry); });
    if (status != 0)
        return status;
    // Both sizes are stored even when the first buffer is too small.
    uint32_t host = PutText(entry.Host, hostBuffer, hostSize);
    uint32_t info = PutText(entry.Info, infoBuffer, infoSize);
    if (location != nullptr)
        *location = entry.Location;
    return host != 0 ? host : info;
}

uint32_t __stdcall SQLGetDatabaseNames(char *buffer, int32_t *size)
{
    return Names(DBN_LOCAL, buffer, size);
}

uint32_t __stdcall SQLGetHostbyDBName(const char *name, char *hostBuffer, int32_t *hostSize, int32_t *location)
{
    return SQLGetDatabaseInfo(name, hostBuffer, hostSize, nullptr, nullptr, location);
}

uint32_t __stdcall SQLGetRemoteDatabaseNames(char *buffer, int32_t *size)
{
    return Names(DBN_REMOTE, buffer, size);
}

uint32_t __stdcall SQLModifyDatabaseInfo(const char *name, const char *host, int32_t location, const char *info,
                                         int32_t infoLength, void *reserved)
{
    std::string done;
    return Logged(ModifyInfo(name, host, location, info, infoLength, reserved, &done), done, "change " + Shown(name));
}

uint32_t __stdcall SQLRenameDatabase(const char *oldName, const char *newName)
{
    std::string done;
    return Logged(RenameName(oldName, newName, &done), done, "rename " + Shown(oldName) + " to " + Shown(newName));
}

uint32_t __stdcall SQLUnloadDBNames(int32_t reserved)
{
    return reserved == 0 ? Forget() : (uint32_t)Dbn_StatusDbnBadArgument;
}

uint32_t __stdcall DBUGetInfo(int32_t flags, uint32_t major, uint32_t minor, int32_t item, char *buffer,
                              int32_t bufferSize, int32_t *length)
{
    uint32_t status = CheckVersion(flags, major, minor);
    if (status != 0)
        return status;
    if (length == nullptr || bufferSize < 0)
        return Dbn_StatusDbnBadArgument;
    std::string text;
    if (item == DBN_ITEM_STORE_PATH) {
        // A store the caller cannot be told of leaves a trace naming it.
        uint32_t found = ShownStore(&text);
        if (found != 0)
            return Logged(found, "", "show the store's path");
    } else if (item == DBN_ITEM_DESCRIPTION) {
        text = Description;
    } else if (item == DBN_ITEM_IDENTIFICATION) {
        text = Identification;
    } else {
        return Dbn_StatusDbnUnknownItem;
    }
    *length = bufferSize;
    return PutText(text, buffer, length);
}

uint32_t __stdcall DBUSetInfo(int32_t flags, uint32_t major, uint32_t minor, int32_t item, const char *value)
{
    uint32_t status = CheckVersion(flags, major, minor);
    if (status != 0)
        return status;
    if (item != DBN_ITEM_STORE_PATH)
        return Dbn_StatusDbnUnknownItem;
    if (value != nullptr && (value[0] == '\0' || strlen(value) > DBN_PATH_MAX))
        return Dbn_StatusDbnBadArgument;
    std::wstring setting;
    if (value != nullptr && !WideOfAnsi(value, &setting))
        return Dbn_StatusDbnBadArgument;
    AcquireSRWLockExclusive(&SettingLock);
    SettingOverride = setting;
    ReleaseSRWLockExclusive(&SettingLock);
    return 0;
}

uint32_t __stdcall DBUGetVersion(int32_t flags, uint32_t major, uint32_t minor, int32_t size,
                                 DBNamesVersion *version)
{
    uint32_t status = CheckVersion(flags, major, minor);
    if (status != 0)
        return status;
    if (version == nullptr || size != (int32_t)sizeof *version)
        return Dbn_StatusDbnBadArgument;
    memset(version, 0, sizeof *version);
    version->Major = VersionMajor;
    version->Minor = VersionMinor;
    strcpy(version->Text, VersionText);
    snprintf(version->Description, sizeof version->Description, "%s", "Sample Database Names Component");
    return 0;
}

uint32_t __stdcall DBUStop(void *)
{
    return Forget();
}

}  // extern "C"

// Each of the fifteen takes the arguments its row of the list gives, so the
// decorated names the export definition makes from the list are its own.
#define DBNSAMPLE_CHECK_ROW(index, name, shape, bytes, params, args) \
    static_assert(ArgumentBytes(&name) == bytes, #name " does not take what its row gives");
DBNAMES_FUNCTIONS(DBNSAMPLE_CHECK_ROW)
#undef DBNSAMPLE_CHECK_ROW
