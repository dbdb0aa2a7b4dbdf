// Many threads racing their first call, round after round, with an unbind
// between rounds that runs while no call is in flight. The record of every
// round is read back: one bind per round, every call forwarded with its own
// arguments and the right result, every string handed back.
#include "harness.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <stdio.h>
#include <string.h>
#include <thread>

namespace {

const int ThreadCount = 48;
const int RoundCount = 40;

// All participants wait until the last one arrives.
class Barrier {
public:
    explicit Barrier(int count) : Count(count) {}
    void Wait()
    {
        std::unique_lock<std::mutex> lock(Mutex);
        unsigned generation = Generation;
        if (++Arrived == Count) {
            Arrived = 0;
            ++Generation;
            Changed.notify_all();
            return;
        }
        Changed.wait(lock, [&] { return Generation != generation; });
    }

private:
    std::mutex Mutex;
    std::condition_variable Changed;
    int Count;
    int Arrived = 0;
    unsigned Generation = 0;
};

// The functions a racer may call: every forwarder except the two that
// unbind. Dbu results come back whole, Sql results as their low 16 bits;
// the second and third arguments of a Dbu call reach the component as
// their low 16 bits.
struct Callable {
    int Index;
    const char *Name;
    int Bytes;
    bool Dbu;
};
#define CALLABLE_Sql(index, name, bytes) {index, #name, bytes, false},
#define CALLABLE_Dbu(index, name, bytes) {index, #name, bytes, true},
#define CALLABLE_SqlUnbind(index, name, bytes)
#define CALLABLE_DbuUnbind(index, name, bytes)
#define CALLABLE(index, name, shape, bytes, params, args) CALLABLE_##shape(index, name, bytes)
const Callable Callables[] = {DBNAMES_FUNCTIONS(CALLABLE)};
#undef CALLABLE
const int CallableCount = sizeof Callables / sizeof Callables[0];

// A fault that makes the first bind of a round fail after the bootstrap and
// the interface's own handle were started: the reports it raises, and how
// many services handles that failed bind keeps.
struct RoundFault {
    FixtureService Function;
    int CallsAhead;  // the fault hits this many calls of the function from now
    uint32_t Status;
    bool LocateReport;
    int HandlesKept;
};
const RoundFault Faults[] = {
    {Fx_scmStart, 2, 0x00000457, false, 1},  // the interface's own scmStart
    {Fx_scmVerQueryValue, 1, 0x00030BAD, true, 2},
    {Fx_scmModLocateFile, 1, 0x00001F5B, true, 2},
};

struct Racer {
    const Callable *Fn;
    std::string ExportName;
    FARPROC Address;
    uint32_t Args[7];
    uint32_t Result;
};

std::string ExpectedLine(const Racer &r)
{
    std::vector<uint32_t> slots(r.Args, r.Args + r.Fn->Bytes / 4);
    if (r.Fn->Dbu) {
        slots[1] &= 0xFFFF;
        slots[2] &= 0xFFFF;
    }
    return ImplCallLine(r.Fn->Name, r.Fn->Bytes, slots);
}

uint32_t Call(const Racer &r)
{
    const uint32_t *a = r.Args;
    switch (r.Fn->Bytes) {
    case 4: return ((Fn1)(void *)r.Address)(a[0]);
    case 8: return ((Fn2)(void *)r.Address)(a[0], a[1]);
    case 16: return ((Fn4)(void *)r.Address)(a[0], a[1], a[2], a[3]);
    case 20: return ((Fn5)(void *)r.Address)(a[0], a[1], a[2], a[3], a[4]);
    case 24: return ((Fn6)(void *)r.Address)(a[0], a[1], a[2], a[3], a[4], a[5]);
    default: return ((Fn7)(void *)r.Address)(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    }
}

size_t Count(const std::string &log, const std::string &what)
{
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
        ++n;
    return n;
}

class RaceTest : public LibraryTest {
protected:
    // Runs every round; a round fails its first bind with the chance given.
    void RunRounds(unsigned seed, int failEvery);
};

void RaceTest::RunRounds(unsigned seed, int failEvery)
{
    std::mt19937 random(seed);
    Racer racers[ThreadCount];
    static const char *const forms[] = {"%s", "_%s", "%s@%d", "_%s@%d"};
    for (int t = 0; t < ThreadCount; ++t) {
        Racer &r = racers[t];
        r.Fn = &Callables[t % CallableCount];
        char name[64];
        snprintf(name, sizeof name, forms[(t / CallableCount) % 4], r.Fn->Name, r.Fn->Bytes);
        r.ExportName = name;
        r.Address = GetProcAddress(Library, name);
        ASSERT_NE(r.Address, nullptr) << name;
    }
    auto unload = Fn<Fn1>("SQLUnloadDBNames");
    auto stop = Fn<Fn1>("DBUStop");

    Barrier start(ThreadCount + 1), done(ThreadCount + 1);
    bool finished = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t) {
        threads.emplace_back([&, t] {
            for (;;) {
                start.Wait();
                if (finished)
                    return;
                racers[t].Result = Call(racers[t]);
                done.Wait();
            }
        });
    }

    ServicesScript &s = FixtureState()->Services;
    Os.LogLocks = true;  // to see how many racers met in a bind
    size_t mostInBind = 0;
    int failedRounds = 0, firstFailedRound = -1, handlesKept = 0, locateReports = 0;
    std::string whole;
    for (int round = 0; round < RoundCount; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (uint32_t &v : FixtureState()->Impl.Result)
            v = random();
        for (Racer &r : racers) {
            for (uint32_t &a : r.Args)
                a = random();
        }
        const RoundFault *fault = nullptr;
        if (failEvery > 0 && random() % failEvery == 0) {
            fault = &Faults[random() % (sizeof Faults / sizeof Faults[0])];
            s.FailOn[fault->Function] = s.Calls[fault->Function] + fault->CallsAhead;
            s.FailStatus[fault->Function] = fault->Status;
            ++failedRounds;
            handlesKept += fault->HandlesKept;
            locateReports += fault->LocateReport;
            if (firstFailedRound < 0)
                firstFailedRound = round;
        }

        start.Wait();  // the racers call now
        done.Wait();   // every call has returned

        std::string log = TakeLog();
        // Every racer that found the interface unbound waited for the lock.
        size_t entered = Count(log, CALLED(EnterCriticalSection));
        EXPECT_GE(entered, 1u);
        EXPECT_LE(entered, size_t(ThreadCount));
        mostInBind = std::max(mostInBind, entered);
        int failedCalls = 0;
        for (const Racer &r : racers) {
            const uint32_t *results = FixtureState()->Impl.Result;
            size_t seen = Count(log, ExpectedLine(r) + "\n");
            if (seen == 0 && fault != nullptr) {
                // The racer that ran the failing bind gets its status.
                ++failedCalls;
                EXPECT_EQ(r.Result, r.Fn->Dbu ? fault->Status : (fault->Status & 0xFFFF)) << r.ExportName;
                continue;
            }
            EXPECT_EQ(seen, 1u) << ExpectedLine(r);
            EXPECT_EQ(r.Result, r.Fn->Dbu ? results[r.Fn->Index] : (results[r.Fn->Index] & 0xFFFF))
                << r.ExportName;
        }
        EXPECT_EQ(failedCalls, fault != nullptr ? 1 : 0);
        EXPECT_EQ(s.Outstanding, 0);
        if (fault != nullptr)
            s.FailOn[fault->Function] = 0;

        // No call is in flight: unbind, by one of the two functions.
        uint32_t arg = random();
        if (round % 2 == 0) {
            EXPECT_EQ(unload(arg), 0u);
            log += TakeLog();
            EXPECT_EQ(Count(log, ImplCallLine("SQLUnloadDBNames", 4, {arg}) + "\n"), 1u);
        } else {
            EXPECT_EQ(stop(arg), FixtureState()->Impl.Result[14]);
            log += TakeLog();
            EXPECT_EQ(Count(log, ImplCallLine("DBUStop", 4, {arg}) + "\n"), 1u);
        }
        EXPECT_FALSE(ModuleLoaded("dbimpl.dll"));
        whole += log;
    }

    finished = true;
    start.Wait();
    for (std::thread &t : threads)
        t.join();

    EXPECT_GT(mostInBind, 1u) << "the racers never met in a bind";
    printf("at most %u racers waited on the lock in one round\n", (unsigned)mostInBind);

    // One bootstrap, one interface handle and one load per round, and one
    // more bootstrap and interface handle for each failed bind.
    size_t bootstraps = Count(whole, StartLine(-1) + "\n");
    EXPECT_EQ(bootstraps, size_t(RoundCount + failedRounds));
    EXPECT_EQ(Count(whole, CALLED(scmStart)) - bootstraps, size_t(RoundCount + failedRounds));
    EXPECT_EQ(Count(whole, LoadLibraryPrefix(ImplPath(ImplVariant::full))), size_t(RoundCount));
    EXPECT_EQ(Count(whole, FreeLibraryLine("dbimpl.dll")), size_t(RoundCount));
    EXPECT_EQ(Count(whole, CALLED(scmStop)), size_t(2 * RoundCount));

    // Handles given out and not given back: exactly those the failed binds
    // kept. While they are held the services component stays loaded, so it
    // is loaded once per round only up to the first failure.
    std::set<long> stopped;
    for (const std::string &line : Lines(whole)) {
        long handle;
        unsigned long option;
        if (sscanf(line.c_str(), FX_CALL(scmStop) FX_CELL_AND_OPTION, &handle, &option) >= 1) {
            EXPECT_TRUE(stopped.insert(handle).second) << "handle given back twice: " << handle;
        }
    }
    int issued = s.NextHandle - 1001;
    EXPECT_EQ(issued - (int)stopped.size(), handlesKept);
    size_t servicesLoads = Count(whole, LoadLibraryPrefix(ServicesPath()));
    EXPECT_EQ(servicesLoads, size_t(failedRounds > 0 ? firstFailedRound + 1 : RoundCount));
    EXPECT_EQ(Count(whole, FreeLibraryLine("morvane.dll")), size_t(failedRounds > 0 ? firstFailedRound : RoundCount));
    EXPECT_EQ(ModuleLoaded("morvane.dll"), failedRounds > 0);

    // Each failed bind reported itself once, and nothing else was reported.
    EXPECT_EQ(Count(whole, "DBNamesIfc: Returning Status: "), size_t(failedRounds));
    EXPECT_EQ(Count(whole, "Could not locate component using Binding Rule"), size_t(locateReports));
    EXPECT_EQ(Count(whole, CALLED(scmEventLogWriteTextV)), size_t(failedRounds + locateReports));
    EXPECT_EQ(s.Outstanding, 0);
    if (failEvery > 0) {
        EXPECT_GT(failedRounds, 0) << "the seed gave no failing round";
    }
}

TEST_F(RaceTest, EveryRoundBindsOnceAndForwardsEveryCall)
{
    RunRounds(0x5EED0001, 0);
}

TEST_F(RaceTest, FailedBindsAmongRacersKeepOnlyTheirOwnHandles)
{
    RunRounds(0x5EED0002, 3);
}

}  // namespace
