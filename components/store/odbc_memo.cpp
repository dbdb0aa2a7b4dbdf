#include "odbc_memo.h"

#include <windows.h>
#include <vector>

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

// ASCII text as wide text.
std::wstring Wide(const std::string &ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

// "pid|hash|": whose note, on which connection string.
std::wstring Owner(const std::wstring &connection)
{
    return Wide(std::to_string(GetCurrentProcessId()) + "|" + std::to_string(Hash(connection)) + "|");
}

// The fields of a note after its owner, split at '|': as many as `count`,
// the last one the rest of the text.
bool Fields(const std::wstring &text, size_t count, std::vector<std::wstring> *fields)
{
    fields->clear();
    size_t at = 0;
    while (fields->size() + 1 < count) {
        size_t bar = text.find(L'|', at);
        if (bar == std::wstring::npos)
            return false;
        fields->push_back(text.substr(at, bar - at));
        at = bar + 1;
    }
    fields->push_back(text.substr(at));
    return true;
}

// A field of decimal digits (a leading '-' allowed); false for anything else.
bool Number(const std::wstring &field, long long *value)
{
    size_t i = field.size() > 1 && field[0] == L'-' ? 1 : 0;
    if (field.size() <= i || field.size() > 20)
        return false;
    long long n = 0;
    for (; i < field.size(); ++i) {
        if (field[i] < L'0' || field[i] > L'9')
            return false;
        n = n * 10 + (field[i] - L'0');
    }
    *value = field[0] == L'-' ? -n : n;
    return true;
}

// The note of `variable` that this process wrote for `connection`, without
// its owner; false when there is none.
bool Note(const wchar_t *variable, const std::wstring &connection, std::wstring *rest)
{
    DWORD n = GetEnvironmentVariableW(variable, nullptr, 0);
    if (n == 0 || n > 4096)
        return false;
    std::wstring value(n, L'\0');
    value.resize(GetEnvironmentVariableW(variable, &value[0], n));
    std::wstring owner = Owner(connection);
    if (value.compare(0, owner.size(), owner) != 0)
        return false;
    *rest = value.substr(owner.size());
    return true;
}

// Whether a note's tick is recent enough to hold.
bool Fresh(const std::wstring &field, DWORD *agoMs)
{
    long long tick = 0;
    if (!Number(field, &tick))
        return false;
    *agoMs = GetTickCount() - (DWORD)tick;
    return *agoMs <= OdbcMemoHoldMs;
}

}  // namespace

void OdbcMemoUnreachable(const std::wstring &connection, const OdbcFault &fault)
{
    // owner, then tick|state|native|outcome|message
    std::string fields = std::to_string(GetTickCount()) + "|" + std::string(fault.State) + "|" +
                         std::to_string(fault.Native) + "|" + std::to_string((int)fault.Outcome) + "|";
    SetEnvironmentVariableW(Variable, (Owner(connection) + Wide(fields) + WideOfUtf8(fault.Message)).c_str());
}

void OdbcMemoReached(const std::wstring &connection)
{
    std::wstring rest;
    if (Note(Variable, connection, &rest))
        SetEnvironmentVariableW(Variable, nullptr);
}

bool OdbcMemoRecall(const std::wstring &connection, OdbcFault *fault, unsigned *agoMs)
{
    std::wstring rest;
    std::vector<std::wstring> f;
    long long native = 0, outcome = 0;
    DWORD ago = 0;
    if (!Note(Variable, connection, &rest) || !Fields(rest, 5, &f) || !Fresh(f[0], &ago) || f[1].size() != 5 ||
        !Number(f[2], &native) || !Number(f[3], &outcome) || outcome < 0 || outcome >= OdbcOutcomeCount)
        return false;
    char state[6] = {0};
    for (int i = 0; i < 5; ++i)
        state[i] = f[1][i] < 0x80 ? (char)f[1][i] : '?';
    OdbcOwnFault(state, Utf8Of(f[4]).c_str(), "SQLDriverConnect", (OdbcOutcome)outcome, fault);
    fault->Native = (int32_t)native;
    *agoMs = ago;
    return true;
}

void OdbcMemoUnknownCommit(const std::wstring &connection, const std::string &check)
{
    std::string tick = std::to_string(GetTickCount()) + "|";
    SetEnvironmentVariableW(CommitVariable, (Owner(connection) + Wide(tick) + WideOfUtf8(check)).c_str());
}

bool OdbcMemoRecallUnknownCommit(const std::wstring &connection, std::string *check)
{
    std::wstring rest;
    std::vector<std::wstring> f;
    DWORD ago = 0;
    if (!Note(CommitVariable, connection, &rest) || !Fields(rest, 2, &f) || !Fresh(f[0], &ago))
        return false;
    *check = Utf8Of(f[1]);
    return true;
}
