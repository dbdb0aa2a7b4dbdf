// The installer's custom actions: put the install folder on the machine's
// PATH, and take it off again. Deferred actions, run by the installer's
// service with the folder in CustomActionData.
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include "path_list.h"

namespace {

const wchar_t EnvironmentKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
// The longest PATH that Windows keeps in the registry value.
const DWORD PathMax = 32767;

typedef bool (*EditFn)(const wchar_t *, const wchar_t *, wchar_t *, size_t);

wchar_t Folder[MAX_PATH + 1];
wchar_t OldPath[PathMax + 1];
wchar_t NewPath[PathMax + 1];

UINT EditMachinePath(MSIHANDLE install, EditFn edit)
{
    DWORD length = MAX_PATH + 1;
    if (MsiGetPropertyW(install, L"CustomActionData", Folder, &length) != ERROR_SUCCESS || Folder[0] == 0)
        return ERROR_INSTALL_FAILURE;
    // The installer's folders end in a backslash; PATH entries do not.
    length = lstrlenW(Folder);
    if (length > 3 && Folder[length - 1] == L'\\')
        Folder[length - 1] = 0;

    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, EnvironmentKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return ERROR_INSTALL_FAILURE;
    DWORD type = REG_EXPAND_SZ;
    DWORD bytes = sizeof OldPath - sizeof(wchar_t);
    LONG got = RegQueryValueExW(key, L"Path", nullptr, &type, reinterpret_cast<BYTE *>(OldPath), &bytes);
    if (got == ERROR_FILE_NOT_FOUND) {
        OldPath[0] = 0;
        type = REG_EXPAND_SZ;
    } else if (got != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        RegCloseKey(key);
        return ERROR_INSTALL_FAILURE;
    } else {
        OldPath[bytes / sizeof(wchar_t)] = 0;
    }

    UINT status = ERROR_SUCCESS;
    if (!edit(OldPath, Folder, NewPath, PathMax + 1)) {
        status = ERROR_INSTALL_FAILURE;
    } else if (lstrcmpW(OldPath, NewPath) != 0) {
        // The value keeps its type: an expandable PATH stays expandable.
        DWORD size = (lstrlenW(NewPath) + 1) * sizeof(wchar_t);
        if (RegSetValueExW(key, L"Path", 0, type, reinterpret_cast<const BYTE *>(NewPath), size) != ERROR_SUCCESS)
            status = ERROR_INSTALL_FAILURE;
    }
    RegCloseKey(key);
    if (status == ERROR_SUCCESS) {
        // Running programs that listen (Explorer) pick the new value up.
        DWORD_PTR ignored;
        SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                            SMTO_ABORTIFHUNG, 5000, &ignored);
    }
    return status;
}

} // namespace

extern "C" UINT __stdcall AddFolderToPath(MSIHANDLE install) { return EditMachinePath(install, PathListWith); }

extern "C" UINT __stdcall RemoveFolderFromPath(MSIHANDLE install)
{
    return EditMachinePath(install, PathListWithout);
}
