#include "odbc_memo.h"

#include <windows.h>
#include <stdio.h>
#include <wchar.h>

#include "wide_text.h"

namespace {

const wchar_t Variable[] = L"DBNAMES_STORE_UNREACHABLE";
const wchar_t CommitVariable[] = L"DBNAMES_STORE_UNKNOWN_COMMIT";

// FNV-1a of the string: which connection, without writing it down.
unsigned long Hash(const std::wstring &connection)
{
    unsigned long h = 2166136261u;
    for (wchar_t c : connection) {
        h = ((h ^ (unsigned long)(c & 0xff)) * 16777619u) & 0xffffffffu;
        h = ((h ^ (unsigned long)(c >> 8)) * 16777619u) & 0xffffffffu;
    }
    return h;
}

// "pid|hash|": whose note, on which connection string.
std::wstring Owner(const std::wstring &connection)
{
    wchar_t head[48];
    swprintf(head, 48, L"%lu|%08lx|", (unsigned long)GetCurrentProcessId(), Hash(connection));
    return head;
}

}  // namespace

void OdbcMemoUnreachable(const std::wstring &connection, const OdbcFault &fault)
{
    // owner, then tick|state|native|outcome|message
    wchar_t fields[64];
    swprintf(fields, 64, L"%lu|%.5hs|%ld|%d|", (unsigned long)GetTickCount(), fault.State, (long)fault.Native,
             (int)fault.Outcome);
    std::wstring value = Owner(connection) + fields + WideOfUtf8(fault.Message);
    SetEnvironmentVariableW(Variable, value.c_str());
}

void OdbcMemoReached(const std::wstring &connection)
{
    wchar_t value[64];
    DWORD n = GetEnvironmentVariableW(Variable, value, 64);
    if (n > 0 && std::wstring(value, n < 64 ? n : 63).compare(0, Owner(connection).size(), Owner(connection)) == 0)
        SetEnvironmentVariableW(Variable, nullptr);
}

bool OdbcMemoRecall(const std::wstring &connection, OdbcFault *fault, unsigned *agoMs)
{
    DWORD n = GetEnvironmentVariableW(Variable, nullptr, 0);
    if (n == 0 || n > 4096)
        return false;
    std::wstring value(n, L'\0');
    value.resize(GetEnvironmentVariableW(Variable, &value[0], n));
    std::wstring owner = Owner(connection);
    if (value.compare(0, owner.size(), owner) != 0)
        return false;
    unsigned long tick = 0;
    wchar_t state[6] = {0};
    long native = 0;
    int outcome = 0, used = 0;
    if (swscanf(value.c_str() + owner.size(), L"%lu|%5l[^|]|%ld|%d|%n", &tick, state, &native, &outcome, &used) != 4 ||
        used == 0 || outcome < 0 || outcome >= OdbcOutcomeCount)
        return false;
    DWORD ago = GetTickCount() - (DWORD)tick;
    if (ago > OdbcMemoHoldMs)
        return false;
    char narrow[6] = {0};
    for (int i = 0; i < 5 && state[i] != 0; ++i)
        narrow[i] = state[i] < 0x80 ? (char)state[i] : '?';
    OdbcOwnFault(narrow, Utf8Of(value.substr(owner.size() + (size_t)used)).c_str(), "SQLDriverConnect",
                 (OdbcOutcome)outcome, fault);
    fault->Native = (int32_t)native;
    *agoMs = ago;
    return true;
}

void OdbcMemoUnknownCommit(const std::wstring &connection, const std::string &check)
{
    wchar_t tick[16];
    swprintf(tick, 16, L"%lu|", (unsigned long)GetTickCount());
    SetEnvironmentVariableW(CommitVariable, (Owner(connection) + tick + WideOfUtf8(check)).c_str());
}

bool OdbcMemoRecallUnknownCommit(const std::wstring &connection, std::string *check)
{
    DWORD n = GetEnvironmentVariableW(CommitVariable, nullptr, 0);
    if (n == 0 || n > 4096)
        return false;
    std::wstring value(n, L'\0');
    value.resize(GetEnvironmentVariableW(CommitVariable, &value[0], n));
    std::wstring owner = Owner(connection);
    unsigned long tick = 0;
    int used = 0;
    if (value.compare(0, owner.size(), owner) != 0 ||
        swscanf(value.c_str() + owner.size(), L"%lu|%n", &tick, &used) != 1 || used == 0 ||
        GetTickCount() - (DWORD)tick > OdbcMemoHoldMs)
        return false;
    *check = Utf8Of(value.substr(owner.size() + (size_t)used));
    return true;
}
