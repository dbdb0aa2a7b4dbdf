/* A client built the MSVC way (clang for i686-pc-windows-msvc, lld-link,
 * qarnith.lib) with no C runtime at all: its own entry point, and kernel32
 * through an import library made from kernel32.def. It includes nothing
 * but qarnith.h; the few kernel32 functions it needs are declared here.
 *
 * Usage: client <fixture root>. Exit code 0 when every check passed, else
 * the number of the first check that failed. */
/* Through the import table directly, so a function's address is the one
 * that the import library bound it to. */
#define QARNITH_API __declspec(dllimport)
#include "qarnith.h"

#define WINAPI __stdcall
typedef void *Handle;

__declspec(dllimport) Handle WINAPI LoadLibraryA(const char *name);
__declspec(dllimport) void *WINAPI GetProcAddress(Handle module, const char *name);
__declspec(dllimport) int WINAPI SetDllDirectoryA(const char *path);
__declspec(dllimport) const char *WINAPI GetCommandLineA(void);
__declspec(dllimport) Handle WINAPI GetStdHandle(uint32_t which);
__declspec(dllimport) int WINAPI WriteFile(Handle file, const void *data, uint32_t size, uint32_t *written,
                                           void *overlapped);
__declspec(dllimport) void WINAPI ExitProcess(uint32_t code);

typedef void(__cdecl *SetPathFn)(const char *);
typedef void(__cdecl *SetResultFn)(unsigned, uint32_t);
typedef unsigned(__cdecl *LogReadFn)(char *, unsigned);

static char Root[1024];
static char PathBuffer[1200];
static char Log[65536];
static char Line[256];

static unsigned Length(const char *s)
{
    unsigned n = 0;
    while (s[n] != '\0')
        ++n;
    return n;
}

static void Say(const char *text)
{
    uint32_t written;
    WriteFile(GetStdHandle((uint32_t)-11), text, Length(text), &written, 0);
}

/* Appends to a buffer of `size` bytes that holds a string; returns it. */
static char *Append(char *target, unsigned size, const char *text)
{
    unsigned n = Length(target);
    while (*text != '\0' && n + 1 < size)
        target[n++] = *text++;
    target[n] = '\0';
    return target;
}

static char *AppendHex(char *target, unsigned size, uint32_t value)
{
    char digits[11] = "0x";
    int i;
    for (i = 0; i < 8; ++i)
        digits[2 + i] = "0123456789abcdef"[(value >> (28 - 4 * i)) & 15];
    digits[10] = '\0';
    return Append(target, size, digits);
}

static const char *Under(const char *relative)
{
    PathBuffer[0] = '\0';
    Append(PathBuffer, sizeof PathBuffer, Root);
    return Append(PathBuffer, sizeof PathBuffer, relative);
}

static int Contains(const char *text, const char *part)
{
    unsigned i, j;
    for (i = 0; text[i] != '\0'; ++i) {
        for (j = 0; part[j] != '\0' && text[i + j] == part[j]; ++j)
            ;
        if (part[j] == '\0')
            return 1;
    }
    return 0;
}

/* The program's one argument: the command line after the program name. */
static void ReadRoot(void)
{
    const char *p = GetCommandLineA();
    unsigned n = 0;
    if (*p == '"') {
        for (++p; *p != '\0' && *p != '"'; ++p)
            ;
        if (*p == '"')
            ++p;
    } else {
        while (*p != '\0' && *p != ' ' && *p != '\t')
            ++p;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    for (; *p != '\0' && n + 1 < sizeof Root; ++p)
        Root[n++] = *p == '/' ? '\\' : *p;
    while (n > 0 && (Root[n - 1] == ' ' || Root[n - 1] == '\\'))
        --n;
    Root[n] = '\0';
}

static uint32_t Fail(uint32_t check, const char *what, uint32_t got)
{
    Line[0] = '\0';
    Append(Line, sizeof Line, "FAIL: ");
    Append(Line, sizeof Line, what);
    Append(Line, sizeof Line, ": got ");
    AppendHex(Line, sizeof Line, got);
    Say(Append(Line, sizeof Line, "\n"));
    return check;
}

/* Distinct argument values, one per stack slot. */
static const uint32_t V[7] = {0xA1000001u, 0xA2000002u, 0xA3000003u, 0xA4000004u,
                              0xA5000005u, 0xA6000006u, 0xA7000007u};
#define P(i) ((void *)(uintptr_t)V[i])
#define I(i) ((int32_t)V[i])
#define U(i) ((uint16_t)V[i])

/* The line the implementation double logs for `name` called with the
 * first `count` values of V; `narrow` has bit i set where slot i is a
 * 16-bit argument, which arrives zero-extended. */
static const char *Expected(const char *name, unsigned count, unsigned narrow)
{
    unsigned i;
    Line[0] = '\0';
    Append(Line, sizeof Line, name);
    Append(Line, sizeof Line, "(");
    for (i = 0; i < count; ++i) {
        if (i > 0)
            Append(Line, sizeof Line, ", ");
        AppendHex(Line, sizeof Line, (narrow >> i) & 1 ? V[i] & 0xFFFFu : V[i]);
    }
    return Append(Line, sizeof Line, ")\n");
}

static LogReadFn LogRead;

/* A call's result, and the line its arguments left in the log. */
static uint32_t Called(uint32_t check, const char *name, unsigned count, unsigned narrow, uint32_t got,
                       uint32_t wanted)
{
    if (got != wanted)
        return Fail(check, name, got);
    LogRead(Log, sizeof Log);
    if (!Contains(Log, Expected(name, count, narrow)))
        return Fail(check + 1, "arguments not forwarded as passed", 0);
    return 0;
}

static uint32_t Run(void)
{
    Handle state;
    unsigned i;
    SetPathFn setPath;
    SetResultFn setResult;
    char host[8]; /* buffers handed to the library */
    int32_t size = (int32_t)sizeof host, location = 0;
    uint32_t r;

    ReadRoot();
    if (Root[0] == '\0')
        return Fail(100, "no fixture root on the command line", 0);
    state = LoadLibraryA(Under("\\bin\\fxstate.dll"));
    if (state == 0)
        return Fail(101, "fxstate.dll did not load", 0);
    setPath = (SetPathFn)GetProcAddress(state, "FixtureSetImplPath");
    setResult = (SetResultFn)GetProcAddress(state, "FixtureSetImplResult");
    LogRead = (LogReadFn)GetProcAddress(state, "FixtureLogRead");
    if (setPath == 0 || setResult == 0 || LogRead == 0)
        return Fail(102, "fxstate.dll lacks its scripting functions", 0);

    SetDllDirectoryA(Under("\\services\\full"));
    setPath(Under("\\impl\\full\\dbimpl.dll"));

    /* Every function by its decorated name in qarnith.lib: it reaches the
     * implementation's function of that name with the arguments as passed,
     * and its result comes back at the function's width. */
    for (i = 0; i < 15; ++i)
        setResult(i, 0xB0000000u + i);
    if ((r = Called(20, "_SQLAddDatabaseName@24", 6, 0, SQLAddDatabaseName(P(0), P(1), I(2), P(3), I(4), P(5)), 0)) ||
        (r = Called(22, "_SQLDropDatabaseName@4", 1, 0, SQLDropDatabaseName(P(0)), 1)) ||
        (r = Called(24, "_SQLGetCountDatabaseNames@4", 1, 0, SQLGetCountDatabaseNames(P(0)), 2)) ||
        (r = Called(26, "_SQLGetCountRemoteDatabaseNames@4", 1, 0, SQLGetCountRemoteDatabaseNames(P(0)), 3)) ||
        (r = Called(28, "_SQLGetDatabaseInfo@24", 6, 0, SQLGetDatabaseInfo(P(0), P(1), P(2), P(3), P(4), P(5)), 4)) ||
        (r = Called(30, "_SQLGetDatabaseNames@8", 2, 0, SQLGetDatabaseNames(P(0), P(1)), 5)) ||
        (r = Called(32, "_SQLGetHostbyDBName@16", 4, 0, SQLGetHostbyDBName(P(0), P(1), P(2), P(3)), 6)) ||
        (r = Called(34, "_SQLGetRemoteDatabaseNames@8", 2, 0, SQLGetRemoteDatabaseNames(P(0), P(1)), 7)) ||
        (r = Called(36, "_SQLModifyDatabaseInfo@24", 6, 0, SQLModifyDatabaseInfo(P(0), P(1), I(2), P(3), I(4), P(5)), 8)) ||
        (r = Called(38, "_SQLRenameDatabase@8", 2, 0, SQLRenameDatabase(P(0), P(1)), 9)) ||
        (r = Called(40, "_DBUGetInfo@28", 7, 6, DBUGetInfo(I(0), U(1), U(2), I(3), P(4), I(5), P(6)), 0xB000000Bu)) ||
        (r = Called(42, "_DBUSetInfo@20", 5, 6, DBUSetInfo(I(0), U(1), U(2), I(3), P(4)), 0xB000000Cu)) ||
        (r = Called(44, "_DBUGetVersion@20", 5, 6, DBUGetVersion(I(0), U(1), U(2), I(3), P(4)), 0xB000000Du)) ||
        (r = Called(46, "_DBUStop@4", 1, 0, DBUStop(P(0)), 0xB000000Eu)) ||
        (r = Called(48, "_SQLUnloadDBNames@4", 1, 0, SQLUnloadDBNames(I(0)), StatusSuccess)))
        return r;

    /* A status the library produces itself, under the header's name. */
    r = SQLUnloadDBNames(0);
    if (r != StatusSuccess)
        return Fail(5, "SQLUnloadDBNames", r);
    setPath(Under("\\impl\\no_host\\dbimpl.dll"));
    r = SQLGetHostbyDBName("name", host, &size, &location);
    if (r != StatusNotAvailable)
        return Fail(6, "SQLGetHostbyDBName from an implementation without it", r);

    Say("client: all checks passed\n");
    return 0;
}

/* The entry point: no C runtime to start or to stop. */
void Start(void) { ExitProcess(Run()); }
