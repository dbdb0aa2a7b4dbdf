#include "trust_policy.h"

#include <windows.h>

#include "component_files.h"
#include "morvane.h"
#include "wide_text.h"

namespace {

// Most characters of a policy value: past it the value is refused whole,
// never read in part.
const DWORD PolicyMax = 16 * 1024;

struct RegistryKey {
    HKEY Key = nullptr;
    ~RegistryKey()
    {
        if (Key != nullptr)
            RegCloseKey(Key);
    }
};

TrustRequirement Unreadable(DWORD status)
{
    TrustRequirement r;
    r.State = TrustUnreadable;
    r.Status = status;
    return r;
}

// A machine policy that is there but cannot be read trusts no one: the
// administrator asked for a policy, and none is not what they asked for.
TrustRequirement ReadMachineRequirement()
{
    RegistryKey key;
    LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"" MORVANE_TRUST_KEY, 0, KEY_QUERY_VALUE, &key.Key);
    if (status == ERROR_FILE_NOT_FOUND)
        return TrustRequirement();
    if (status != ERROR_SUCCESS)
        return Unreadable((DWORD)status);
    DWORD type = 0, bytes = 0;
    status = RegQueryValueExW(key.Key, L"" MORVANE_TRUST_VALUE, nullptr, &type, nullptr, &bytes);
    if (status == ERROR_FILE_NOT_FOUND)
        return TrustRequirement();
    if (status != ERROR_SUCCESS)
        return Unreadable((DWORD)status);
    if (type != REG_SZ)
        return Unreadable(ERROR_INVALID_DATATYPE);
    if (bytes > PolicyMax * sizeof(wchar_t))
        return Unreadable(ERROR_MORE_DATA);
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    status = RegQueryValueExW(key.Key, L"" MORVANE_TRUST_VALUE, nullptr, &type, (BYTE *)&value[0], &bytes);
    if (status != ERROR_SUCCESS)
        return Unreadable((DWORD)status);
    if (type != REG_SZ)
        return Unreadable(ERROR_INVALID_DATATYPE);
    value.resize(wcsnlen(value.c_str(), bytes / sizeof(wchar_t)));
    return MachineRequirement(Utf8Of(value));
}

}  // namespace

void ReadTrustPolicy(TrustPolicy *policy)
{
    policy->Machine = ReadMachineRequirement();
    std::wstring value;
    policy->Process = EnvironmentText(L"" MORVANE_TRUST_VARIABLE, &value) ? ProcessRequirement(Utf8Of(value))
                                                                            : TrustRequirement();
}
