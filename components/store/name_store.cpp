#include "name_store.h"

#include <windows.h>

#include "component_files.h"
#include "text.h"

namespace {

// Every kind, the file store last: its empty prefix matches any setting.
const StoreKind *const Kinds[] = {&OdbcStoreKind, &FileStoreKind};

const wchar_t StoreVariable[] = L"" DBN_STORE_VARIABLE;

bool StartsNoCaseWide(const std::wstring &text, const char *prefix)
{
    size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= text.size() || text[i] > 0x7f || FoldLower((char)text[i]) != FoldLower(prefix[i]))
            return false;
    }
    return true;
}

}  // namespace

const StoreKind *StoreKindOf(const std::wstring &setting)
{
    for (const StoreKind *kind : Kinds) {
        if (StartsNoCaseWide(setting, kind->Prefix))
            return kind;
    }
    return &FileStoreKind;
}

uint32_t StoreSettingOfProcess(const void *module, std::wstring *setting, bool *isDefault)
{
    *isDefault = false;
    // The setting is the store's to judge: a connection string may be long.
    if (EnvironmentText(StoreVariable, setting))
        return 0;
    *isDefault = true;
    switch (ComponentFilePath(nullptr, L"" DBN_STORE_FILE, module, DBN_PATH_MAX + 1, setting)) {
    case ComponentPathDefault:
        return 0;
    case ComponentPathTooLong:
        return Dbn_StatusDbnPathTooLong;
    default:
        return Dbn_StatusDbnStoreReadFailed;
    }
}

uint32_t OpenStore(const std::wstring &setting, bool isDefault, NameStore *store)
{
    store->Kind = StoreKindOf(setting);
    store->Setting = setting;
    store->IsDefault = isDefault;
    store->Shown.clear();
    store->State = nullptr;
    uint32_t status = store->Kind->Open(store);
    if (status != 0)
        store->Kind = nullptr;
    return status;
}

void CloseStore(NameStore *store)
{
    if (store->Kind != nullptr)
        store->Kind->Close(store);
    store->Kind = nullptr;
    store->State = nullptr;
}
