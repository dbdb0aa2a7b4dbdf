/*
 * Picks a kind of store from the setting's prefix and hands opening and closing to that kind's
 * function table. The usual path is StoreSettingOfProcess for the setting, OpenStore with it,
 * calls through store->Kind, then CloseStore. Kind also tells whether a store is open: a failed
 * open and a close both leave it null, so closing twice does nothing the second time.
 */
#include "name_store.h"

#include <windows.h>

#include "text.h"
#include "wide_text.h"

namespace {

// Every kind, the file store last: its empty prefix matches any setting.
const StoreKind *const Kinds[] = {&OdbcStoreKind, &FileStoreKind};

const wchar_t StoreVariable[] = L"" DBN_STORE_VARIABLE;
const wchar_t DefaultTail[] = L"\\Tessaly\\" DBN_STORE_FILE;

bool StartsNoCaseWide(const std::wstring &text, const char *prefix)
{
    size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= text.size() || text[i] > 0x7f || FoldLower((char)text[i]) != FoldLower(prefix[i]))
            return false;
    }
    return true;
}

// A variable of the environment as wide text; false when it is not set
// or empty.
bool Variable(const wchar_t *name, std::wstring *value)
{
    value->assign(32768, L'\0');
    DWORD length = GetEnvironmentVariableW(name, &(*value)[0], (DWORD)value->size());
    // The call answers the length without the terminator when the value fits, and otherwise the
    // size it would need, which is not below the buffer's; such a value counts as not set.
    value->resize(length < value->size() ? length : 0);
    return !value->empty();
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
    if (Variable(StoreVariable, setting))
        return 0;
    *isDefault = true;
    std::wstring base;
    if (!Variable(L"LOCALAPPDATA", &base)) {
        base.assign(32768, L'\0');
        DWORD length = GetModuleFileNameW((HMODULE)module, &base[0], (DWORD)base.size());
        // A length equal to the buffer's means the path was cut off, so no folder is taken from
        // it. From C:\App\x.dll the cut leaves C:\App, and the tail is added to that.
        size_t slash = length > 0 && length < base.size() ? base.rfind(L'\\', length) : std::wstring::npos;
        if (slash == std::wstring::npos)
            return Dbn_StatusDbnStoreReadFailed;
        base.resize(slash);
    }
    *setting = base + DefaultTail;
    return setting->size() > DBN_PATH_MAX ? Dbn_StatusDbnPathTooLong : 0;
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
