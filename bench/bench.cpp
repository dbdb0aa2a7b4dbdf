// The cost of the library's calling path, side by side with its limits:
//   calls      - ns per call: direct call of the component's function (the
//                limit), the bound export by GetProcAddress address and
//                through the import library, and a forwarder that takes a
//                critical section on every call;
//   bind       - the first call's bind against the same loads and look-ups
//                done by hand, and an unbind plus rebind cycle, with the
//                lean services component and apart with the reference one;
//   throughput - calls per second from 1, 2, 4 ... threads up to the cores.
// Every figure is the median of repeated rounds, with its quartiles.
// Prints a table, writes the figures to a CSV file.
//
// Layout it expects (bench/CMakeLists.txt builds it): qarnith.dll and
// benchimpl.dll beside the program, the lean services component in
// "lean\morvane.dll" and the reference one in "reference\morvane.dll".
#define QARNITH_API __declspec(dllimport)
#include "qarnith.h"

#include "dbnames_functions.h"
#include "services_functions.h"

#include <windows.h>
#include <intrin.h>
#include <x86intrin.h>

#include <algorithm>
#include <atomic>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

// ---- options ---------------------------------------------------------------

struct Options {
    int Rounds = 31;               // rounds of the per-call figures
    unsigned Calls = 1u << 20;     // calls per round
    int BindRounds = 31;           // rounds of the bind figures
    int ThreadRounds = 9;          // rounds per thread count
    int WindowMs = 150;            // length of one throughput round
    int MaxThreads = 0;            // 0: the processor count
    const char *Csv = "bench.csv";
};

Options Opt;

bool ParseOptions(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (strcmp(a, "--quick") == 0) {
            Opt.Rounds = 3;
            Opt.Calls = 1u << 12;
            Opt.BindRounds = 3;
            Opt.ThreadRounds = 1;
            Opt.WindowMs = 10;
            continue;
        }
        if (v == nullptr)
            return false;
        if (strcmp(a, "--rounds") == 0)
            Opt.Rounds = atoi(v);
        else if (strcmp(a, "--calls") == 0)
            Opt.Calls = (unsigned)strtoul(v, nullptr, 0);
        else if (strcmp(a, "--bind-rounds") == 0)
            Opt.BindRounds = atoi(v);
        else if (strcmp(a, "--thread-rounds") == 0)
            Opt.ThreadRounds = atoi(v);
        else if (strcmp(a, "--window-ms") == 0)
            Opt.WindowMs = atoi(v);
        else if (strcmp(a, "--max-threads") == 0)
            Opt.MaxThreads = atoi(v);
        else if (strcmp(a, "--csv") == 0)
            Opt.Csv = v;
        else
            return false;
        ++i;
    }
    return Opt.Rounds > 0 && Opt.Calls > 0 && Opt.BindRounds > 0 && Opt.ThreadRounds > 0 && Opt.WindowMs > 0 &&
           Opt.MaxThreads >= 0;
}

// ---- time and statistics --------------------------------------------------

double TickNs;

void StartClock()
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    TickNs = 1e9 / (double)f.QuadPart;
}

inline int64_t Now()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

inline double Ns(int64_t from, int64_t to) { return (double)(to - from) * TickNs; }

struct Summary {
    double Median, P25, P75, Min, Max;
};

double Quantile(const std::vector<double> &sorted, double q)
{
    double at = q * (double)(sorted.size() - 1);
    size_t low = (size_t)at;
    size_t high = std::min(low + 1, sorted.size() - 1);
    return sorted[low] + (sorted[high] - sorted[low]) * (at - (double)low);
}

Summary Summarise(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {Quantile(v, 0.5), Quantile(v, 0.25), Quantile(v, 0.75), v.front(), v.back()};
}

// ---- what is called ---------------------------------------------------------

typedef uint32_t(__stdcall *Sql2)(void *, void *);
typedef uint32_t(__stdcall *Dbu5)(int32_t, uint32_t, uint32_t, int32_t, void *);
typedef uint32_t(__stdcall *Unload1)(int32_t);

// The results the lean component gives, and what the library makes of them.
const uint32_t ImplGetDatabaseNames = 0xB0050005u;
const uint32_t BoundGetDatabaseNames = 0x0005u;
// Narrow arguments with dirty upper halves: the library clears them.
const uint32_t DirtyA2 = 0xABCD1234u, DirtyA3 = 0x55AA5678u;
const uint32_t CleanVersion = 0x56781234u;

// A names buffer and its size, as SQLGetDatabaseNames takes them.
char Arg1[4];
int32_t Arg2[1];

std::string ProgramDirectory;
std::string ImplPath;
HMODULE Library;

Sql2 ExportGetDatabaseNames;  // the bound export, by GetProcAddress
Dbu5 ExportGetVersion;
Unload1 ExportUnload;
Sql2 DirectGetDatabaseNames;  // the component's own function: the limit
Dbu5 DirectGetVersion;

// The usual alternative: a forwarder that holds a lock to look at its
// binding on every call.
CRITICAL_SECTION ForwarderLock;
Sql2 LockedTargetSql;
Dbu5 LockedTargetDbu;

__attribute__((noinline)) uint32_t __stdcall LockedGetDatabaseNames(void *a1, void *a2)
{
    EnterCriticalSection(&ForwarderLock);
    Sql2 target = LockedTargetSql;
    LeaveCriticalSection(&ForwarderLock);
    if (target == nullptr)
        return StatusNotAvailable;
    return target(a1, a2) & 0xFFFFu;
}

__attribute__((noinline)) uint32_t __stdcall LockedGetVersion(int32_t a1, uint32_t a2, uint32_t a3, int32_t a4,
                                                              void *a5)
{
    EnterCriticalSection(&ForwarderLock);
    Dbu5 target = LockedTargetDbu;
    LeaveCriticalSection(&ForwarderLock);
    if (target == nullptr)
        return StatusNotAvailable;
    return target(a1, a2 & 0xFFFFu, a3 & 0xFFFFu, a4, a5);
}

// The floor of a forwarder: the same steps as the library's (one byte read,
// one address test, the call, the result at its width) with nothing around
// them, compiled into the program. What the library adds beyond this is
// its own overhead; what this adds to the direct call is the steps' cost.
std::atomic<uint8_t> FloorState{2};
Sql2 FloorTargetSql;
Dbu5 FloorTargetDbu;

__attribute__((noinline)) uint32_t __stdcall FloorGetDatabaseNames(void *a1, void *a2)
{
    if (FloorState.load(std::memory_order_acquire) != 2)
        return StatusNotAvailable;
    Sql2 target = FloorTargetSql;
    if (target == nullptr)
        return StatusNotAvailable;
    return target(a1, a2) & 0xFFFFu;
}

__attribute__((noinline)) uint32_t __stdcall FloorGetVersion(int32_t a1, uint16_t a2, uint16_t a3, int32_t a4,
                                                             void *a5)
{
    if (FloorState.load(std::memory_order_acquire) != 2)
        return StatusNotAvailable;
    Dbu5 target = FloorTargetDbu;
    if (target == nullptr)
        return StatusNotAvailable;
    return target(a1, a2, a3, a4, a5);
}

// Read through volatile cells so the compiler cannot see through them.
Sql2 volatile LockedSqlCell = LockedGetDatabaseNames;
Dbu5 volatile LockedDbuCell = LockedGetVersion;
Sql2 volatile FloorSqlCell = FloorGetDatabaseNames;
Dbu5 volatile FloorDbuCell = (Dbu5)(void *)FloorGetVersion;

volatile uint32_t Sink;
int Faults;

void Fault(const char *what, uint32_t got, uint32_t wanted)
{
    fprintf(stderr, "bench: %s: got 0x%08lx, wanted 0x%08lx\n", what, (unsigned long)got, (unsigned long)wanted);
    ++Faults;
}

void Expect(const char *what, uint32_t got, uint32_t wanted)
{
    if (got != wanted)
        Fault(what, got, wanted);
}

bool Loaded(const char *name) { return GetModuleHandleA(name) != nullptr; }

// ---- per-call figures -------------------------------------------------------

// One round: Opt.Calls calls in a plain loop, ns per call.
template <typename Call> double TimeRound(Call call)
{
    uint32_t sink = 0;
    const unsigned n = Opt.Calls;
    int64_t t0 = Now();
    for (unsigned i = 0; i < n; ++i)
        sink += call();
    int64_t t1 = Now();
    Sink = Sink + sink;
    return Ns(t0, t1) / n;
}

struct CallRow {
    const char *Name;
    const char *Limit;  // the row whose median is this row's limit
    double (*Round)();
    std::vector<double> Samples;
    Summary S;
};

double RoundDirectSql()
{
    Sql2 f = DirectGetDatabaseNames;
    return TimeRound([f] { return f(Arg1, Arg2); });
}
double RoundExportSql()
{
    Sql2 f = ExportGetDatabaseNames;
    return TimeRound([f] { return f(Arg1, Arg2); });
}
double RoundImportSql()
{
    return TimeRound([] { return SQLGetDatabaseNames(Arg1, Arg2); });
}
double RoundLockedSql()
{
    Sql2 f = LockedSqlCell;
    return TimeRound([f] { return f(Arg1, Arg2); });
}
double RoundFloorSql()
{
    Sql2 f = FloorSqlCell;
    return TimeRound([f] { return f(Arg1, Arg2); });
}
double RoundFloorDbu()
{
    Dbu5 f = FloorDbuCell;
    return TimeRound([f] { return f(1, 0x1234, 0x5678, 4, Arg1); });
}
double RoundDirectDbu()
{
    Dbu5 f = DirectGetVersion;
    return TimeRound([f] { return f(1, 0x1234, 0x5678, 4, Arg1); });
}
double RoundExportDbu()
{
    Dbu5 f = ExportGetVersion;
    return TimeRound([f] { return f(1, 0x1234, 0x5678, 4, Arg1); });
}
double RoundImportDbu()
{
    return TimeRound([] { return DBUGetVersion(1, 0x1234, 0x5678, 4, Arg1); });
}
double RoundLockedDbu()
{
    Dbu5 f = LockedDbuCell;
    return TimeRound([f] { return f(1, 0x1234, 0x5678, 4, Arg1); });
}

std::vector<CallRow> CallRows = {
    {"direct SQLGetDatabaseNames (limit)", nullptr, RoundDirectSql, {}, {}},
    {"bound SQLGetDatabaseNames, GetProcAddress", "direct SQLGetDatabaseNames (limit)", RoundExportSql, {}, {}},
    {"bound SQLGetDatabaseNames, import library", "direct SQLGetDatabaseNames (limit)", RoundImportSql, {}, {}},
    {"minimal forwarder SQLGetDatabaseNames", "direct SQLGetDatabaseNames (limit)", RoundFloorSql, {}, {}},
    {"locking forwarder SQLGetDatabaseNames", "direct SQLGetDatabaseNames (limit)", RoundLockedSql, {}, {}},
    {"direct DBUGetVersion (limit)", nullptr, RoundDirectDbu, {}, {}},
    {"bound DBUGetVersion, GetProcAddress", "direct DBUGetVersion (limit)", RoundExportDbu, {}, {}},
    {"bound DBUGetVersion, import library", "direct DBUGetVersion (limit)", RoundImportDbu, {}, {}},
    {"minimal forwarder DBUGetVersion", "direct DBUGetVersion (limit)", RoundFloorDbu, {}, {}},
    {"locking forwarder DBUGetVersion", "direct DBUGetVersion (limit)", RoundLockedDbu, {}, {}},
};

const CallRow *FindRow(const char *name)
{
    for (const CallRow &row : CallRows)
        if (name != nullptr && strcmp(row.Name, name) == 0)
            return &row;
    return nullptr;
}

// Time-stamp counter ticks per ns over the per-call rounds: turns the
// figures into cycles, which do not depend on the clock of the machine.
double TscGHz;

void MeasureCalls()
{
    int64_t q0 = Now();
    uint64_t c0 = __rdtsc();
    // Every path once, untimed: pages touched, branch history warm.
    for (CallRow &row : CallRows)
        row.Round();
    // The rows take turns within each round, so a slow spell of the machine
    // falls on all of them alike.
    for (int r = 0; r < Opt.Rounds; ++r)
        for (CallRow &row : CallRows)
            row.Samples.push_back(row.Round());
    for (CallRow &row : CallRows)
        row.S = Summarise(row.Samples);
    TscGHz = (double)(__rdtsc() - c0) / Ns(q0, Now());
}

// ---- bind figures -------------------------------------------------------------

const char *const ServicesNames[] = {
#define BENCH_SERVICES_NAME(index, name, shape, bytes, params, args) #name,
    SERVICES_FUNCTIONS(BENCH_SERVICES_NAME)
#undef BENCH_SERVICES_NAME
};
// The implementation's functions under their decorated names.
const char *const ImplNames[] = {
#define BENCH_IMPL_NAME(index, name, shape, bytes, params, args) "_" #name "@" #bytes,
    DBNAMES_FUNCTIONS(BENCH_IMPL_NAME)
#undef BENCH_IMPL_NAME
};

struct ByHand {
    HMODULE Services = nullptr, Impl = nullptr;
    FARPROC Functions[ServicesCount + DBNAMES_COUNT];
};

// The loads and look-ups of a bind, without the library: the services
// component by its file name, its twenty functions, the implementation
// component by the path a bind is handed, its fifteen functions, then the
// first call.
uint32_t LoadByHand(ByHand *h)
{
    h->Services = LoadLibraryA("morvane.dll");
    if (h->Services == nullptr)
        return 0;
    for (int i = 0; i < ServicesCount; ++i)
        h->Functions[i] = GetProcAddress(h->Services, ServicesNames[i]);
    h->Impl = LoadLibraryA(ImplPath.c_str());
    if (h->Impl == nullptr)
        return 0;
    for (int i = 0; i < DBNAMES_COUNT; ++i)
        h->Functions[ServicesCount + i] = GetProcAddress(h->Impl, ImplNames[i]);
    return ((Sql2)(void *)h->Functions[ServicesCount + DBNamesPosition_SQLGetDatabaseNames])(Arg1, Arg2) & 0xFFFFu;
}

void FreeByHand(ByHand *h)
{
    if (h->Impl != nullptr)
        FreeLibrary(h->Impl);
    if (h->Services != nullptr)
        FreeLibrary(h->Services);
    h->Impl = h->Services = nullptr;
}

struct BindSet {
    const char *Services;  // folder of the services component
    bool Present;
    std::vector<double> First, FirstByHand, Cycle, CycleByHand;
    Summary SFirst, SFirstByHand, SCycle, SCycleByHand;
};

BindSet BindSets[] = {
    {"lean", false, {}, {}, {}, {}, {}, {}, {}, {}},
    {"reference", false, {}, {}, {}, {}, {}, {}, {}, {}},
};

// Nothing of a bind may stay loaded between rounds, or the next round's
// loads would only count references.
bool NothingHeld(const char *when)
{
    bool clean = !Loaded("morvane.dll") && !Loaded(ImplPath.c_str());
    if (!clean) {
        fprintf(stderr, "bench: a component is still loaded %s\n", when);
        ++Faults;
    }
    return clean;
}

void MeasureBind(BindSet *set)
{
    std::string folder = ProgramDirectory + "\\" + set->Services;
    set->Present = GetFileAttributesA((folder + "\\morvane.dll").c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!set->Present)
        return;
    SetDllDirectoryA(folder.c_str());
    if (!NothingHeld("before the bind rounds"))
        return;
    // Two untimed rounds: the files are read once, the caches warm.
    for (int r = -2; r < Opt.BindRounds; ++r) {
        int64_t t0 = Now();
        uint32_t first = ExportGetDatabaseNames(Arg1, Arg2);
        int64_t t1 = Now();
        uint32_t unloaded = ExportUnload(0);
        uint32_t again = ExportGetDatabaseNames(Arg1, Arg2);
        int64_t t2 = Now();
        ExportUnload(0);
        Expect("first call after a bind", first, BoundGetDatabaseNames);
        Expect("unbind", unloaded, 0);
        Expect("call after a rebind", again, BoundGetDatabaseNames);
        if (!NothingHeld("after an unbind"))
            break;

        ByHand h;
        int64_t h0 = Now();
        uint32_t byHand = LoadByHand(&h);
        int64_t h1 = Now();
        FreeByHand(&h);
        uint32_t byHandAgain = LoadByHand(&h);
        int64_t h2 = Now();
        FreeByHand(&h);
        Expect("loads by hand", byHand, BoundGetDatabaseNames);
        Expect("loads by hand, again", byHandAgain, BoundGetDatabaseNames);
        if (r < 0)
            continue;
        set->First.push_back(Ns(t0, t1));
        set->Cycle.push_back(Ns(t1, t2));
        set->FirstByHand.push_back(Ns(h0, h1));
        set->CycleByHand.push_back(Ns(h1, h2));
    }
    SetDllDirectoryA(nullptr);
    if (set->First.empty()) {
        set->Present = false;
        return;
    }
    set->SFirst = Summarise(set->First);
    set->SFirstByHand = Summarise(set->FirstByHand);
    set->SCycle = Summarise(set->Cycle);
    set->SCycleByHand = Summarise(set->CycleByHand);
}

// ---- throughput ---------------------------------------------------------------

struct alignas(64) Worker {
    Sql2 Function;
    uint64_t Calls;
    double ElapsedNs;
    uint32_t Sink;
};

std::atomic<int> Ready;
std::atomic<bool> Go, Stop;

DWORD WINAPI WorkerMain(void *p)
{
    Worker *w = (Worker *)p;
    Sql2 f = w->Function;
    uint32_t sink = 0;
    uint64_t calls = 0;
    Ready.fetch_add(1);
    while (!Go.load(std::memory_order_acquire))
        YieldProcessor();
    int64_t t0 = Now();
    while (!Stop.load(std::memory_order_relaxed)) {
        for (int i = 0; i < 256; ++i)
            sink += f(Arg1, Arg2);
        calls += 256;
    }
    int64_t t1 = Now();
    w->Calls = calls;
    w->ElapsedNs = Ns(t0, t1);
    w->Sink = sink;
    return 0;
}

// Calls per second of all threads together, each thread's own rate summed.
double ThroughputRound(Sql2 f, int threads)
{
    std::vector<Worker> workers(threads);
    std::vector<HANDLE> handles;
    Ready = 0;
    Go = false;
    Stop = false;
    for (Worker &w : workers) {
        w = Worker{f, 0, 0, 0};
        handles.push_back(CreateThread(nullptr, 0, WorkerMain, &w, 0, nullptr));
    }
    while (Ready.load() < threads)
        Sleep(0);
    Go.store(true, std::memory_order_release);
    Sleep(Opt.WindowMs);
    Stop.store(true);
    WaitForMultipleObjects((DWORD)handles.size(), handles.data(), TRUE, INFINITE);
    double rate = 0;
    for (size_t i = 0; i < workers.size(); ++i) {
        CloseHandle(handles[i]);
        if (workers[i].ElapsedNs > 0)
            rate += (double)workers[i].Calls * 1e9 / workers[i].ElapsedNs;
        Sink = Sink + workers[i].Sink;
    }
    return rate;
}

struct ThroughputPath {
    const char *Name;
    Sql2 Function;
    std::vector<Summary> ByCount;  // calls per second, one per thread count
};

std::vector<int> ThreadCounts;
std::vector<ThroughputPath> Paths;

void MeasureThroughput()
{
    Paths = {{"direct (limit)", DirectGetDatabaseNames, {}},
             {"bound export", ExportGetDatabaseNames, {}},
             {"locking forwarder", LockedSqlCell, {}}};
    for (ThroughputPath &p : Paths)
        p.ByCount.resize(ThreadCounts.size());
    std::vector<std::vector<std::vector<double>>> samples(Paths.size(),
                                                          std::vector<std::vector<double>>(ThreadCounts.size()));
    // One untimed round per path first: threads created once, code warm.
    for (const ThroughputPath &p : Paths)
        ThroughputRound(p.Function, 1);
    for (int r = 0; r < Opt.ThreadRounds; ++r)
        for (size_t c = 0; c < ThreadCounts.size(); ++c)
            for (size_t p = 0; p < Paths.size(); ++p)
                samples[p][c].push_back(ThroughputRound(Paths[p].Function, ThreadCounts[c]));
    for (size_t p = 0; p < Paths.size(); ++p)
        for (size_t c = 0; c < ThreadCounts.size(); ++c)
            Paths[p].ByCount[c] = Summarise(samples[p][c]);
}

// ---- the machine --------------------------------------------------------------

std::string ProcessorName()
{
    int regs[12] = {};
    int top[4];
    __cpuid(top, 0x80000000);
    if ((unsigned)top[0] < 0x80000004u)
        return "unknown";
    for (int i = 0; i < 3; ++i)
        __cpuid(regs + 4 * i, 0x80000002 + i);
    char text[49];
    memcpy(text, regs, 48);
    text[48] = '\0';
    std::string name = text;
    size_t start = name.find_first_not_of(' ');
    size_t end = name.find_last_not_of(' ');
    return start == std::string::npos ? "unknown" : name.substr(start, end - start + 1);
}

std::string WineVersion()
{
    typedef const char *(__cdecl * VersionFn)();
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    VersionFn f = ntdll ? (VersionFn)(void *)GetProcAddress(ntdll, "wine_get_version") : nullptr;
    return f != nullptr ? std::string("Wine ") + f() : "not Wine";
}

int ProcessorCount()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return (int)info.dwNumberOfProcessors;
}

std::string Today()
{
    SYSTEMTIME t;
    GetSystemTime(&t);
    char text[32];
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u UTC", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
    return text;
}

// ---- set-up -------------------------------------------------------------------

bool FindPaths()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    char *slash = length > 0 && length < MAX_PATH ? strrchr(path, '\\') : nullptr;
    if (slash == nullptr)
        return false;
    *slash = '\0';
    ProgramDirectory = path;
    ImplPath = ProgramDirectory + "\\benchimpl.dll";
    return GetFileAttributesA(ImplPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool FindExports()
{
    Library = GetModuleHandleA("qarnith.dll");
    if (Library == nullptr)
        return false;
    ExportGetDatabaseNames = (Sql2)(void *)GetProcAddress(Library, "SQLGetDatabaseNames");
    ExportGetVersion = (Dbu5)(void *)GetProcAddress(Library, "DBUGetVersion");
    ExportUnload = (Unload1)(void *)GetProcAddress(Library, "SQLUnloadDBNames");
    return ExportGetDatabaseNames && ExportGetVersion && ExportUnload;
}

// Binds through the library with the lean services component and takes the
// component's own functions from the module the bind loaded.
bool BindForCalls()
{
    SetDllDirectoryA((ProgramDirectory + "\\lean").c_str());
    Expect("bind for the per-call rounds", ExportGetDatabaseNames(Arg1, Arg2), BoundGetDatabaseNames);
    SetDllDirectoryA(nullptr);
    HMODULE impl = GetModuleHandleA(ImplPath.c_str());
    if (impl == nullptr)
        return false;
    DirectGetDatabaseNames = (Sql2)(void *)GetProcAddress(impl, "_SQLGetDatabaseNames@8");
    DirectGetVersion = (Dbu5)(void *)GetProcAddress(impl, "_DBUGetVersion@20");
    if (DirectGetDatabaseNames == nullptr || DirectGetVersion == nullptr)
        return false;
    LockedTargetSql = FloorTargetSql = DirectGetDatabaseNames;
    LockedTargetDbu = FloorTargetDbu = DirectGetVersion;

    // Each timed path gives what it should: the SQL result masked, the
    // narrow DBU arguments cleared.
    Expect("direct SQL call", DirectGetDatabaseNames(Arg1, Arg2), ImplGetDatabaseNames);
    Expect("bound SQL call", ExportGetDatabaseNames(Arg1, Arg2), BoundGetDatabaseNames);
    Expect("bound SQL call, import library", SQLGetDatabaseNames(Arg1, Arg2), BoundGetDatabaseNames);
    Expect("locking SQL call", LockedSqlCell(Arg1, Arg2), BoundGetDatabaseNames);
    Expect("bound DBU call", ExportGetVersion(1, DirtyA2, DirtyA3, 4, Arg1), CleanVersion);
    Expect("bound DBU call, import library", DBUGetVersion(1, 0x1234, 0x5678, 4, Arg1), CleanVersion);
    Expect("locking DBU call", LockedDbuCell(1, DirtyA2, DirtyA3, 4, Arg1), CleanVersion);
    Expect("minimal SQL forwarder", FloorSqlCell(Arg1, Arg2), BoundGetDatabaseNames);
    Expect("minimal DBU forwarder", FloorDbuCell(1, DirtyA2, DirtyA3, 4, Arg1), CleanVersion);
    Expect("direct DBU call", DirectGetVersion(1, 0x1234, 0x5678, 4, Arg1), CleanVersion);
    return true;
}

// ---- output -------------------------------------------------------------------

FILE *Csv;

void CsvRow(const char *section, const char *row, int threads, const char *unit, const Summary &s, double ratio,
            double scaling)
{
    if (Csv == nullptr)
        return;
    fprintf(Csv, "%s,\"%s\",%d,%s,%.4g,%.4g,%.4g,%.4g,%.4g,", section, row, threads, unit, s.Median, s.P25, s.P75,
            s.Min, s.Max);
    if (ratio > 0)
        fprintf(Csv, "%.4f", ratio);
    fprintf(Csv, ",");
    if (scaling > 0)
        fprintf(Csv, "%.4f", scaling);
    fprintf(Csv, "\n");
}

Summary Scaled(const Summary &s, double k) { return {s.Median * k, s.P25 * k, s.P75 * k, s.Min * k, s.Max * k}; }

void PrintCalls()
{
    printf("\nCalls, one thread (ns per call; median of %d rounds of %u calls, quartiles;\n"
           "  cycles at the time-stamp counter's %.2f GHz)\n",
           Opt.Rounds, Opt.Calls, TscGHz);
    printf("  %-44s %9s %19s %9s %9s %8s\n", "path", "median", "p25..p75", "vs limit", "added", "cycles");
    for (const CallRow &row : CallRows) {
        const CallRow *limit = FindRow(row.Limit);
        double ratio = limit != nullptr ? row.S.Median / limit->S.Median : 1.0;
        printf("  %-44s %9.2f %9.2f..%-9.2f %8.2fx", row.Name, row.S.Median, row.S.P25, row.S.P75, ratio);
        if (limit != nullptr)
            printf(" %+8.2f", row.S.Median - limit->S.Median);
        else
            printf(" %8s", "");
        printf(" %8.1f\n", row.S.Median * TscGHz);
        CsvRow("call", row.Name, 1, "ns", row.S, ratio, 0);
    }
}

void PrintBind()
{
    printf("\nBinding (microseconds; median of %d rounds, quartiles)\n", Opt.BindRounds);
    printf("  %-44s %9s %19s %9s\n", "operation", "median", "p25..p75", "vs hand");
    for (const BindSet &set : BindSets) {
        if (!set.Present) {
            printf("  %s services component: not built, skipped\n", set.Services);
            continue;
        }
        std::string s = set.Services;
        struct {
            std::string Name;  // as printed
            std::string Key;   // as written to the CSV file
            const Summary *S;
            const Summary *Hand;
        } rows[] = {
            {"first-call bind, " + s + " services", "first-call bind, " + s, &set.SFirst, &set.SFirstByHand},
            {"  same loads and look-ups by hand", "first-call bind by hand, " + s, &set.SFirstByHand, nullptr},
            {"unbind + rebind, " + s + " services", "unbind + rebind, " + s, &set.SCycle, &set.SCycleByHand},
            {"  same frees, loads, look-ups by hand", "unbind + rebind by hand, " + s, &set.SCycleByHand, nullptr},
        };
        for (auto &row : rows) {
            Summary us = Scaled(*row.S, 1e-3);
            double ratio = row.Hand != nullptr ? row.S->Median / row.Hand->Median : 1.0;
            printf("  %-44s %9.1f %9.1f..%-9.1f %8.2fx\n", row.Name.c_str(), us.Median, us.P25, us.P75, ratio);
            CsvRow("bind", row.Key.c_str(), 1, "us", us, ratio, 0);
        }
    }
}

void PrintThroughput()
{
    printf("\nThroughput (million calls per second, all threads; median of %d rounds of %d ms)\n", Opt.ThreadRounds,
           Opt.WindowMs);
    printf("  %-20s %7s %9s %19s %9s %9s\n", "path", "threads", "median", "p25..p75", "scaling", "per core");
    for (const ThroughputPath &p : Paths) {
        for (size_t c = 0; c < ThreadCounts.size(); ++c) {
            Summary m = Scaled(p.ByCount[c], 1e-6);
            double scaling = p.ByCount[c].Median / p.ByCount[0].Median;
            printf("  %-20s %7d %9.1f %9.1f..%-9.1f %8.2fx %8.0f%%\n", p.Name, ThreadCounts[c], m.Median, m.P25,
                   m.P75, scaling, 100.0 * scaling / ThreadCounts[c]);
            CsvRow("throughput", p.Name, ThreadCounts[c], "Mcalls/s", m, 0, scaling);
        }
    }
}

// The targets, checked on the figures just measured.
void PrintTargets()
{
    printf("\nTargets\n");
    auto mark = [](bool met) { return met ? "met " : "MISS"; };
    for (const CallRow &row : CallRows) {
        if (strncmp(row.Name, "bound", 5) != 0)
            continue;
        double limit = FindRow(row.Limit)->S.Median;
        double added = row.S.Median - limit;
        const CallRow *floor = FindRow(strstr(row.Name, "SQL") ? "minimal forwarder SQLGetDatabaseNames"
                                                                : "minimal forwarder DBUGetVersion");
        printf("  [%s] %s adds %.2f ns to the direct call (target <= about 2 ns;\n"
               "         the same steps written in the program add %.2f ns)\n",
               mark(added <= 2.0), row.Name, added, floor->S.Median - limit);
    }
    // Linear is what the machine gives the direct call: on a busy machine
    // or one with shared cores that is less than the thread count.
    size_t last = ThreadCounts.size() - 1;
    int top = ThreadCounts[last];
    auto scaling = [last](const ThroughputPath &p) { return p.ByCount[last].Median / p.ByCount[0].Median; };
    double limit = scaling(Paths[0]);
    double bound = scaling(Paths[1]);
    double locking = scaling(Paths[2]);
    printf("  [%s] bound export scales %.2fx on %d threads, the direct call %.2fx (target: close to it, >= 80%%)\n",
           mark(bound >= 0.8 * limit), bound, top, limit);
    printf("  [%s] locking forwarder scales %.2fx on %d threads (expected: does not scale, < 1.5x)\n",
           top == 1 || locking < 1.5 ? "seen" : "NOT SEEN", locking, top);
    for (const BindSet &set : BindSets) {
        if (!set.Present)
            continue;
        double ratio = set.SFirst.Median / set.SFirstByHand.Median;
        if (strcmp(set.Services, "lean") == 0)
            printf("  [%s] first-call bind is %.2fx the loads by hand (target <= 1.5x)\n", mark(ratio <= 1.5), ratio);
        else
            printf("  [info] with the reference services component the bind is %.2fx the loads by hand "
                   "(its file search included)\n",
                   ratio);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (!ParseOptions(argc, argv)) {
        fprintf(stderr,
                "usage: bench [--quick] [--rounds N] [--calls N] [--bind-rounds N] [--thread-rounds N]\n"
                "             [--window-ms N] [--max-threads N] [--csv FILE]\n");
        return 2;
    }
    StartClock();
    InitializeCriticalSection(&ForwarderLock);
    if (!FindPaths() || !FindExports()) {
        fprintf(stderr, "bench: qarnith.dll or benchimpl.dll is not beside the program\n");
        return 2;
    }
    // The reference services component writes its event log here, not
    // into the user's profile.
    if (GetEnvironmentVariableA("MORVANE_LOG", nullptr, 0) == 0)
        SetEnvironmentVariableA("MORVANE_LOG", (ProgramDirectory + "\\bench-events.log").c_str());

    int cores = ProcessorCount();
    int maxThreads = std::min(Opt.MaxThreads > 0 ? Opt.MaxThreads : cores, MAXIMUM_WAIT_OBJECTS);
    for (int t = 1; t < maxThreads; t *= 2)
        ThreadCounts.push_back(t);
    ThreadCounts.push_back(maxThreads);

    printf("qarnith.dll calling-path benchmark\n");
    printf("  date: %s\n  processor: %s\n  logical processors: %d\n  %s\n", Today().c_str(),
           ProcessorName().c_str(), cores, WineVersion().c_str());
    Csv = fopen(Opt.Csv, "w");
    if (Csv == nullptr)
        fprintf(stderr, "bench: cannot write %s\n", Opt.Csv);
    else
        fprintf(Csv, "# date: %s\n# processor: %s\n# logical processors: %d\n# %s\n"
                     "section,row,threads,unit,median,p25,p75,min,max,ratio,scaling\n",
                Today().c_str(), ProcessorName().c_str(), cores, WineVersion().c_str());
    fflush(stdout);

    // The bind rounds come first: nothing of the components is loaded yet.
    for (BindSet &set : BindSets)
        MeasureBind(&set);
    if (!BindForCalls()) {
        fprintf(stderr, "bench: the bind for the per-call rounds did not load benchimpl.dll\n");
        return 1;
    }
    MeasureCalls();
    MeasureThroughput();
    ExportUnload(0);

    PrintCalls();
    PrintBind();
    PrintThroughput();
    PrintTargets();
    if (Csv != nullptr) {
        fclose(Csv);
        printf("\nfigures written to %s\n", Opt.Csv);
    }
    if (Faults != 0) {
        fprintf(stderr, "bench: %d check(s) failed: the figures do not measure what they claim\n", Faults);
        return 1;
    }
    return 0;
}
