// A client of the installed kit: calls qarnith.dll through the import
// library (and once through GetProcAddress) and checks that the fixture
// implementation's results come back as the header promises.
//
// Usage: consumer <fixture root>, the folder that holds bin\fxstate.dll,
// services\<variant>\morvane.dll and impl\<variant>\dbimpl.dll.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>

// Calls through the import table directly, as a dllimport declaration makes them.
#define QARNITH_API __declspec(dllimport)
#include "qarnith.h"

namespace {

typedef void(__cdecl *SetPathFn)(const char *);
typedef void(__cdecl *SetResultFn)(unsigned, uint32_t);
typedef unsigned(__cdecl *LogReadFn)(char *, unsigned);
typedef void(__cdecl *LogClearFn)();

SetPathFn SetImplPath;
SetResultFn SetImplResult;
LogReadFn LogRead;
LogClearFn LogClear;

int Failures;

void Check(bool ok, const char *what, unsigned long got, unsigned long wanted)
{
    if (!ok) {
        ++Failures;
        printf("FAIL: %s: got 0x%08lx, wanted 0x%08lx\n", what, got, wanted);
    } else {
        printf("ok: %s\n", what);
    }
}

void CheckEqual(const char *what, uint32_t got, uint32_t wanted) { Check(got == wanted, what, got, wanted); }

std::string TakeLog()
{
    unsigned length = LogRead(nullptr, 0);
    std::string log(length + 1, '\0');
    LogRead(&log[0], length + 1);
    log.resize(length);
    LogClear();
    return log;
}

void CheckLogged(const char *what, const std::string &log, const std::string &line)
{
    bool found = log.find(line + "\n") != std::string::npos;
    if (!found) {
        ++Failures;
        printf("FAIL: %s: no line \"%s\" in the log:\n%s", what, line.c_str(), log.c_str());
    } else {
        printf("ok: %s\n", what);
    }
}

// Distinct argument values, one per stack slot.
const uint32_t V[7] = {0xA1000001u, 0xA2000002u, 0xA3000003u, 0xA4000004u, 0xA5000005u, 0xA6000006u, 0xA7000007u};
// A slot's value as whatever pointer the parameter takes.
struct Slot {
    uint32_t Value;
    template <typename T> operator T *() const { return (T *)(uintptr_t)Value; }
};
Slot P(int i) { return Slot{V[i]}; }
int32_t N(int i) { return (int32_t)V[i]; }
uint16_t U(int i) { return (uint16_t)V[i]; }

std::string Hex(const void *p)
{
    char text[16];
    snprintf(text, sizeof text, "0x%08lx", (unsigned long)(uintptr_t)p);
    return text;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        printf("usage: consumer <fixture root>\n");
        return 2;
    }
    std::string root = argv[1];
    for (char &c : root)
        c = c == '/' ? '\\' : c;

    // The fixture state DLL first, from its own folder: the doubles import
    // it by name and find it already loaded.
    HMODULE state = LoadLibraryA((root + "\\bin\\fxstate.dll").c_str());
    if (state == nullptr) {
        printf("FAIL: fxstate.dll did not load: %lu\n", GetLastError());
        return 3;
    }
    SetImplPath = (SetPathFn)(void *)GetProcAddress(state, "FixtureSetImplPath");
    SetImplResult = (SetResultFn)(void *)GetProcAddress(state, "FixtureSetImplResult");
    LogRead = (LogReadFn)(void *)GetProcAddress(state, "FixtureLogRead");
    LogClear = (LogClearFn)(void *)GetProcAddress(state, "FixtureLogClear");
    if (!SetImplPath || !SetImplResult || !LogRead || !LogClear) {
        printf("FAIL: fxstate.dll lacks its scripting functions\n");
        return 3;
    }

    // morvane.dll is found through the DLL search path, as in an installation.
    SetDllDirectoryA((root + "\\services\\full").c_str());
    SetImplPath((root + "\\impl\\full\\dbimpl.dll").c_str());

    int first = 0, second = 0;

    // Every function by its decorated name in the import library: it
    // reaches the implementation's function of that name with the
    // arguments as passed (16-bit ones zero-extended), and its result comes
    // back at the function's width.
    struct Case {
        const char *Name;      // as the implementation logs it
        int Count;             // stack slots
        unsigned Narrow;       // bit i: slot i is a 16-bit argument
        uint32_t Wanted;       // the result, the implementation answering 0xB0000000 + index
        QarnithResult (*Call)();
    };
    static const Case cases[] = {
        {"_SQLAddDatabaseName@24", 6, 0, 0, [] { return SQLAddDatabaseName(P(0), P(1), N(2), P(3), N(4), P(5)); }},
        {"_SQLDropDatabaseName@4", 1, 0, 1, [] { return SQLDropDatabaseName(P(0)); }},
        {"_SQLGetCountDatabaseNames@4", 1, 0, 2, [] { return SQLGetCountDatabaseNames(P(0)); }},
        {"_SQLGetCountRemoteDatabaseNames@4", 1, 0, 3, [] { return SQLGetCountRemoteDatabaseNames(P(0)); }},
        {"_SQLGetDatabaseInfo@24", 6, 0, 4, [] { return SQLGetDatabaseInfo(P(0), P(1), P(2), P(3), P(4), P(5)); }},
        {"_SQLGetDatabaseNames@8", 2, 0, 5, [] { return SQLGetDatabaseNames(P(0), P(1)); }},
        {"_SQLGetHostbyDBName@16", 4, 0, 6, [] { return SQLGetHostbyDBName(P(0), P(1), P(2), P(3)); }},
        {"_SQLGetRemoteDatabaseNames@8", 2, 0, 7, [] { return SQLGetRemoteDatabaseNames(P(0), P(1)); }},
        {"_SQLModifyDatabaseInfo@24", 6, 0, 8, [] { return SQLModifyDatabaseInfo(P(0), P(1), N(2), P(3), N(4), P(5)); }},
        {"_SQLRenameDatabase@8", 2, 0, 9, [] { return SQLRenameDatabase(P(0), P(1)); }},
        {"_DBUGetInfo@28", 7, 6, 0xB000000Bu, [] { return DBUGetInfo(N(0), U(1), U(2), N(3), P(4), N(5), P(6)); }},
        {"_DBUSetInfo@20", 5, 6, 0xB000000Cu, [] { return DBUSetInfo(N(0), U(1), U(2), N(3), P(4)); }},
        {"_DBUGetVersion@20", 5, 6, 0xB000000Du, [] { return DBUGetVersion(N(0), U(1), U(2), N(3), P(4)); }},
        // The two that unbind: DBUStop keeps the implementation's result,
        // SQLUnloadDBNames answers with the unbind's status.
        {"_DBUStop@4", 1, 0, 0xB000000Eu, [] { return DBUStop(P(0)); }},
        {"_SQLUnloadDBNames@4", 1, 0, StatusSuccess, [] { return SQLUnloadDBNames(N(0)); }},
    };
    for (unsigned i = 0; i < 15; ++i)
        SetImplResult(i, 0xB0000000u + i);
    TakeLog();
    for (const Case &c : cases) {
        QarnithResult r = c.Call();
        CheckEqual(c.Name, r, c.Wanted);
        std::string line = std::string(c.Name) + "(";
        for (int i = 0; i < c.Count; ++i) {
            char slot[16];
            snprintf(slot, sizeof slot, i ? ", 0x%08lx" : "0x%08lx",
                     (unsigned long)((c.Narrow >> i) & 1 ? V[i] & 0xFFFFu : V[i]));
            line += slot;
        }
        CheckLogged(c.Name, TakeLog(), line + ")");
    }

    // Loading at run time, by the plain export name.
    typedef QarnithResult(QARNITH_CALL * GetNamesFn)(void *, void *);
    HMODULE library = LoadLibraryA("qarnith.dll");
    GetNamesFn names = library ? (GetNamesFn)(void *)GetProcAddress(library, "SQLGetDatabaseNames") : nullptr;
    Check(names != nullptr, "GetProcAddress finds SQLGetDatabaseNames", 0, 1);
    if (names != nullptr) {
        SetImplResult(5, 0x00010002u);
        CheckEqual("the run-time loaded function forwards", names(&second, &first), 2u);
        CheckLogged("the run-time loaded function forwards its arguments", TakeLog(),
                    "_SQLGetDatabaseNames@8(" + Hex(&second) + ", " + Hex(&first) + ")");
    }
    if (library != nullptr)
        FreeLibrary(library);

    // The header's status constants are the library's: after an unload the
    // next call binds afresh, here to an implementation without
    // SQLGetHostbyDBName, then to one that is not there.
    CheckEqual("SQLUnloadDBNames unbinds", SQLUnloadDBNames(0), StatusSuccess);
    SetImplPath((root + "\\impl\\no_host\\dbimpl.dll").c_str());
    char host[8];
    int32_t hostSize = sizeof host, location = 0;
    CheckEqual("a function the implementation lacks", SQLGetHostbyDBName("name", host, &hostSize, &location),
               StatusNotAvailable);
    SetImplResult(14, 0x00C0FFEEu);
    CheckEqual("DBUStop returns the implementation's result", DBUStop(&first), 0x00C0FFEEu);
    SetImplPath((root + "\\impl\\missing\\dbimpl.dll").c_str());
    CheckEqual("an implementation that does not load", SQLGetCountDatabaseNames(&first), StatusLoadFailed);
    CheckEqual("a DBU function's failed bind, through QARNITH_STATUS",
               QARNITH_STATUS(DBUGetVersion(1, 2, 3, 4, &first)), StatusLoadFailed);

    printf("%s\n", Failures == 0 ? "consumer: all checks passed" : "consumer: checks failed");
    return Failures == 0 ? 0 : 1;
}
