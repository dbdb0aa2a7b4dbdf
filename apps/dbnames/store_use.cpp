#include "store_use.h"

#include <windows.h>

#include "chain.h"
#include "file_store.h"
#include "program_log.h"
#include "statuses.h"
#include "wide_text.h"

uint32_t OpenProcessStore(NameStore *store)
{
    // Set before the open, so that faults during the open itself are logged too.
    LogStoreFaults();
    std::wstring setting;
    bool isDefault = false;
    uint32_t status = StoreSettingOfProcess(nullptr, &setting, &isDefault);
    return status != 0 ? status : OpenStore(setting, isDefault, store);
}

uint32_t ListProcessStore(int32_t location, StoreEntries *entries)
{
    NameStore store;
    uint32_t r = OpenProcessStore(&store);
    if (r != 0)
        return r;
    r = store.Kind->List(&store, location, entries);
    CloseStore(&store);
    return r;
}

StoreFacts ProcessStoreFacts(std::string *shown)
{
    StoreFacts facts;
    NameStore store;
    uint32_t status = OpenProcessStore(&store);
    if (status != 0) {
        facts.push_back({false, "the store does not open: " + StatusLine(status)});
        shown->clear();
        return facts;
    }
    // Facts and the shown name are taken while the store is still open; CloseStore comes after
    // both.
    store.Kind->Facts(&store, &facts);
    *shown = store.Shown;
    CloseStore(&store);
    for (StoreFact &f : facts) {
        // Only text that does not already begin with "store" gets the prefix: "size 10" becomes
        // "store: size 10".
        if (f.Text.compare(0, 5, "store") != 0)
            f.Text = "store: " + f.Text;
    }
    return facts;
}

std::string AnsiForPrinting(const std::string &utf8)
{
    return AnsiShown(WideOfUtf8(utf8));
}

bool ReadImport(const std::string &path, std::string *bytes, std::string *why)
{
    StoreReadFault fault;
    switch (ReadStoreBytes(LongForm(path), bytes, &fault)) {
    case 0:
        return true;
    case Dbn_StatusDbnStoreCorrupt:
        *why = "it is not a disk file";
        break;
    case Dbn_StatusDbnStoreTooLarge:
        *why = "it holds more than the " + std::to_string(DBN_STORE_SIZE_MAX >> 20) + " MiB a store may";
        break;
    // Any other status is told apart by whether the file was opened before the fault.
    default:
        *why = std::string(fault.Opened ? "it cannot be read" : "it cannot be opened for reading") + " (OS status " +
               std::to_string(fault.OsError) + ")";
        break;
    }
    return false;
}

bool WriteNewFile(const std::string &path, const std::string &text, std::string *why)
{
    std::wstring wide = LongForm(path);
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        *why = std::string(error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? "it exists already"
                                                                                    : "it cannot be created") +
               " (OS status " + std::to_string(error) + ")";
        return false;
    }
    DWORD written = 0;
    bool ok = WriteFile(file, text.data(), (DWORD)text.size(), &written, nullptr) && written == text.size() &&
              FlushFileBuffers(file);
    if (!ok)
        *why = "it could not be written whole (OS status " + std::to_string(GetLastError()) + ")";
    CloseHandle(file);
    if (!ok)
        DeleteFileW(wide.c_str());
    return ok;
}
