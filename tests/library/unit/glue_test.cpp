// The services glue driven directly: every one of the twenty functions,
// the load on first use and its failure, the handle count and the free
// after the last handle, the report context around a load, the writers'
// argument list.
#include "core_fixture.h"

#include <string.h>

namespace {

// Drives the loading and forwarding functions of the services component against a scripted double
// and judges them by the log of calls that results. One table of calls feeds the suites for failed
// loads and missing functions, and a table of steps feeds the suite for the handle count. The
// cases share process-wide state: ServicesComponent, ServicesImports, StartCount, ReportContext
// and the double's script. TakeLog also empties the log, so a case takes it just before the call
// it measures, which keeps the lines of the setup out of the result.
class ServicesGlue : public CoreTest {};

// Shared by the scmStart and scmStop entries; both set it before the call, so neither depends on
// what ran earlier.
int32_t Cell;
char Text[] = "text";

// One callable sample of a glue function. Call is a plain function pointer, so the lambdas in the
// table must not capture anything.
struct GlueCall {
    // Must be the exact function name: it is the test's suffix, the key for finding the script
    // index and the expected start of the logged line.
    const char *Name;
    Status (*Call)();
};

// Each glue function once, with arguments of its own kinds (small numbers
// in pointer arguments, which the double prints as numbers).
const GlueCall GlueCalls[] = {
    {"scmFreeASCIIZ", [] { return scmFreeASCIIZ(1001, nullptr); }},
    {"scmFreeVerQueryInfo", [] { return scmFreeVerQueryInfo(1, nullptr); }},
    {"scmGetFileVerByCompID", [] { return scmGetFileVerByCompID(1, 2, 3, 4, nullptr); }},
    {"scmGetFileVerByHandle", [] { return scmGetFileVerByHandle(1, (void *)2, 3, nullptr); }},
    {"scmGetFileVerByName", [] { return scmGetFileVerByName(1, "name", 3, nullptr); }},
    {"scmGetFileVerSizeByCompID", [] { return scmGetFileVerSizeByCompID(1, 2, 3, (uint32_t *)4); }},
    {"scmGetFileVerSizeByHandle", [] { return scmGetFileVerSizeByHandle(1, (void *)2, (uint32_t *)3); }},
    {"scmGetFileVerSizeByName", [] { return scmGetFileVerSizeByName(1, "name", (uint32_t *)3); }},
    {"scmModLocateFile", [] { char *p = nullptr; return scmModLocateFile(1001, nullptr, "rule", &p); }},
    {"scmStart", [] { Cell = -1; return scmStart(&Cell, 0); }},
    {"scmStop", [] { Cell = 1001; return scmStop(&Cell, 0); }},
    {"scmVerQueryInfo", [] { return scmVerQueryInfo(1, nullptr, nullptr); }},
    {"scmVerQueryValue", [] { char *p = nullptr; return scmVerQueryValue(1001, "rule", "platform", &p); }},
    {"scmEventLogInstall", [] { return scmEventLogInstall(1001, "BootstrapLdr", 0, 0, 1); }},
    {"scmEventLogUninstall", [] { return scmEventLogUninstall(1, (const char *)2, 3); }},
    {"scmEventLogOpen", [] { int32_t e = 0; return scmEventLogOpen(1001, "BootstrapLdr", &e, 2); }},
    {"scmEventLogClose", [] { int32_t e = 7; return scmEventLogClose(1001, &e); }},
    {"scmEventLogWriteV", [] { return scmEventLogWriteV(1, 2, 3, 4, 5, 6, nullptr); }},
    {"scmEventLogWriteTextV", [] { return scmEventLogWriteTextV(1001, 7, 1, "", Text, 0, nullptr); }},
    {"scmEventLogGetLastError", [] { return scmEventLogGetLastError(1, 2, nullptr); }},
};

// Without this, a failing parameterized test would print the struct as raw bytes. It has to stay
// in the namespace of GlueCall to be found.
void PrintTo(const GlueCall &c, std::ostream *os) { *os << c.Name; }
// Function names consist of letters alone and differ from one another, which meets googletest's
// rules for test name suffixes.
std::string CallName(const testing::TestParamInfo<GlueCall> &info) { return info.param.Name; }

// The double's own log lines: every call it received.
std::vector<std::string> Forwarded(const std::string &log) { return Only(log, {AnyServicesCall}); }

// Counts attempts, not successes: a LoadLibraryA that fails is logged too. Loads of other modules
// are left out by the path.
std::vector<std::string> ServicesLoads(const std::string &log) { return Only(log, {LoadLibraryPrefix(ServicesPath())}); }

// Loads the component through the glue and frees it again after its one
// handle, leaving stale addresses in the table.
void LoadAndFree()
{
    // The start raises StartCount from 0 to 1 and the stop with option 0 takes it back to 0, which
    // is what triggers the free.
    int32_t handle = -1;
    ASSERT_EQ(scmStart(&handle, 0), 0u);
    ASSERT_EQ(scmStop(&handle, 0), 0u);
    ASSERT_FALSE(ModuleLoaded("morvane.dll"));
    ASSERT_EQ(ServicesComponent.Kind, KindNotLoaded);
}

// The variable is set before the snapshot is taken, so the snapshot holds the new list.
void ShowBoxesFor(const char *list)
{
    SetEnvironmentVariableA("TSLY_DISP_LOAD_ERRS", list);
    TakeEnvironmentSnapshot();
}

// ---- every glue function ---------------------------------------------------------

class EveryGlueFunction : public CoreTest, public testing::WithParamInterface<GlueCall> {};

// Runs one function through two states in a row: a load that fails, then the same call with the
// load allowed. The second half shows that a failure leaves nothing behind that blocks a later
// load.
TEST_P(EveryGlueFunction, FailedLoadAnswers8020ForwardsNothingAndNextCallLoads)
{
    // The free leaves all addresses but the two writers' in the table. A glue function that
    // trusted a non-null address instead of the record's kind would call into the freed module
    // here.
    LoadAndFree();
    // Taken after the start and stop above, as the reference for the check that a failed load does
    // not count.
    const int32_t count = StartCount;
    Os.FailLoadMatch = "morvane.dll";
    Os.FailLoadError = ERROR_MOD_NOT_FOUND;
    TakeLog();

    EXPECT_EQ(GetParam().Call(), 8020u);
    std::string log = TakeLog();
    EXPECT_EQ(ServicesLoads(log).size(), 1u) << log;
    EXPECT_EQ(Forwarded(log), std::vector<std::string>{}) << log;
    EXPECT_EQ(ServicesComponent.Kind, KindNotLoaded);
    EXPECT_EQ(ServicesComponent.Module, nullptr);
    // Matters for the scmStart and scmStop entries: when the load fails, they return before the
    // count is touched.
    EXPECT_EQ(StartCount, count);

    // Loadable again: the next call loads and hands back the component's
    // result in all 32 bits.
    Os.FailLoadMatch = nullptr;
    // The search needs no bound, because the parameter was itself taken from GlueCalls.
    size_t id = 0;
    while (strcmp(GlueCalls[id].Name, GetParam().Name) != 0)
        ++id;  // the table is in the order of the double's script
    // Set in the high half alone: a result cut to 16 bits would come back as 0 and fail the next
    // check.
    FixtureState()->Services.Result[id] = 0x12340000;
    EXPECT_EQ(GetParam().Call(), 0x12340000u);
    log = TakeLog();
    EXPECT_EQ(ServicesLoads(log).size(), 1u) << log;
    std::vector<std::string> forwarded = Forwarded(log);
    ASSERT_EQ(forwarded.size(), 1u) << log;
    // The opening parenthesis is compared as well, so a longer function name with the same
    // beginning does not pass.
    EXPECT_EQ(forwarded[0].compare(0, strlen(GetParam().Name) + 1, std::string(GetParam().Name) + "("), 0)
        << forwarded[0];
    // Holds for the scmStop entry too, although it runs with option 0 while the count is 0: the
    // result 0x12340000 does not lead to a free.
    EXPECT_EQ(ServicesComponent.Kind, KindDecorated);
}

INSTANTIATE_TEST_SUITE_P(Glue, EveryGlueFunction, testing::ValuesIn(GlueCalls), CallName);

// Pairs a build of the double with the one function that build leaves out.
struct MissingCase {
    const char *Variant;
    const char *Missing;
};
const MissingCase MissingCases[] = {
    {ServicesVariant::no_getlasterror, ServicesOmitted::no_getlasterror},
    {ServicesVariant::no_writetext, ServicesOmitted::no_writetext},
};
void PrintTo(const MissingCase &c, std::ostream *os) { *os << c.Variant; }

class MissingServicesFunction : public CoreTest, public testing::WithParamInterface<MissingCase> {};

// A missing function does not make the load fail. The component stays loaded, the one call that
// has no address answers 8005, and the others are forwarded as usual.
TEST_P(MissingServicesFunction, Answers8005AndTheOthersForward)
{
    UseServices(GetParam().Variant);
    int32_t held = -1;
    // GlueCalls contains a start and a stop of its own. With this handle StartCount runs 1, 2, 1
    // and does not reach 0, so the stop in the table cannot free the component halfway through the
    // loop.
    ASSERT_EQ(scmStart(&held, 0), 0u);  // a handle held throughout: no free
    TakeLog();
    for (const GlueCall &call : GlueCalls) {
        SCOPED_TRACE(call.Name);
        bool missing = strcmp(call.Name, GetParam().Missing) == 0;
        Status status = call.Call();
        std::string log = TakeLog();
        EXPECT_EQ(status, missing ? 8005u : 0u);
        EXPECT_EQ(Forwarded(log).size(), missing ? 0u : 1u) << log;
        // The function that could not be resolved does not cause another load either: the record
        // counts as loaded.
        EXPECT_EQ(ServicesLoads(log).size(), 0u) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, MissingServicesFunction, testing::ValuesIn(MissingCases),
                         [](const testing::TestParamInfo<MissingCase> &info) { return std::string(info.param.Variant); });


// ---- loading ------------------------------------------------------------------

TEST_F(ServicesGlue, ServicesLoadFailureIsReportedTwiceUnderTheServicesInterface)
{
    UseServices(ServicesVariant::none);
    // The load reports under the code AIF, while the caller's code is CLR. Listing AIF alone means
    // a box appears just when the load has put its own context in place.
    ShowBoxesFor("AIF");
    SwapReportContext(55, 66, "CallerIfc", "CLR", nullptr, nullptr, nullptr, nullptr);
    int32_t handle = -1;
    EXPECT_EQ(scmStart(&handle, 0), 8020u);
    std::string log = TakeLog();
    // The writer has no address during the load: nothing reaches a log, the
    // boxes are the only place the reports appear.
    EXPECT_EQ(Only(log, {CALLED(MessageBoxA)}),
              (std::vector<std::string>{MessageBoxLine("ServicesIfc: OS Status: 126: Could not load component: morvane.dll"),
                                        MessageBoxLine("ServicesIfc: Returning Status: 8020")}))
        << log;
    // Found in no folder: nothing is loaded at all.
    EXPECT_EQ(Only(log, {CALLED(LoadLibraryA)}), std::vector<std::string>{}) << log;
    // scmStart counts a start that the component refused, but not one that never reached the
    // component.
    EXPECT_EQ(StartCount, 0);
    EXPECT_EQ(handle, -1);
    // The caller's context comes back on the failing path as well, with handles and texts
    // unchanged.
    EXPECT_EQ(ReportContext.BootstrapHandle, 55);
    EXPECT_EQ(ReportContext.EventLogHandle, 66);
    EXPECT_STREQ(ReportContext.InterfaceName, "CallerIfc");
    EXPECT_STREQ(ReportContext.ShortCode, "CLR");
}

TEST_F(ServicesGlue, ReportContextDuringAndAfterServicesLoad)
{
    UseServices(ServicesVariant::no_getlasterror);
    SwapReportContext(55, 66, "CallerIfc", "CLR", nullptr, nullptr, nullptr, nullptr);
    // Serves as the trigger of the load because it is not counted and is not the function this
    // variant lacks.
    EXPECT_EQ(scmEventLogUninstall(0, 0, 0), 0u);
    std::string log = TakeLog();
    // The one report of the load reaches the writer, which was resolved
    // before the missing function: it carries the load's own context.
    EXPECT_EQ(Writes(log), std::vector<std::string>{EventLogWriteLine(
                               -1, 0, 1, "ServicesIfc: Status: 8033: Could not import symbol: scmEventLogGetLastError.")})
        << log;
    // The initializer fills the rest of both text arrays with zeros, so memcmp also checks the
    // bytes after the terminator. Remains of "ServicesIfc", which is longer than "CallerIfc",
    // would show up here.
    ReportContextRecord caller = {55, 66, "CallerIfc", "CLR"};
    EXPECT_EQ(memcmp(&ReportContext, &caller, sizeof caller), 0);

    // Reports after the load go out under the caller's context again.
    ReportStatus(4, "CLR", "after");
    EXPECT_EQ(Writes(TakeLog()), std::vector<std::string>{EventLogWriteLine(55, 66, 4, "after")});
}

TEST_F(ServicesGlue, LoadResolvesTwentyPlainNamesInTableOrder)
{
    // A mode other than the default, 0x0001, so that putting the old mode back can be told apart
    // from resetting it to 0.
    SetErrorMode(SEM_FAILCRITICALERRORS);
    TakeLog();
    EXPECT_EQ(scmEventLogUninstall(0, 0, 0), 0u);
    // The mode is changed around LoadLibraryA alone and is already back at 0x0001 when the first
    // lookup is made.
    std::vector<std::string> expected = {SetErrorModeLine(0x8000), LoadLibraryLine(ServicesPath()),
                                         SetErrorModeLine(0x0001)};
    for (const std::string &lookup : ServicesLookupLines())
        expected.push_back(lookup);
    expected.push_back(EventLogUninstallLine(0, 0, 0));
    std::string log = TakeLog();
    // All kinds of lines go through one filter, which keeps their order relative to one another.
    // Separate filters would not prove that the lookups come after the load and before the
    // forwarded call.
    EXPECT_EQ(Only(log, {CALLED(SetErrorMode), CALLED(LoadLibraryA), CALLED(GetProcAddress), AnyServicesCall}), expected) << log;
    EXPECT_EQ(GetErrorMode(), (UINT)SEM_FAILCRITICALERRORS);
    for (int i = 0; i < ServicesCount; ++i)
        EXPECT_NE(ServicesImports[i].Address, nullptr) << ServicesImports[i].PlainName;
}

// The glue never loads a loaded record, but a load given one resolves every
// entry again in the module the record holds, without loading anything.
TEST_F(ServicesGlue, LoadOfALoadedRecordResolvesAgainInItsModule)
{
    // Any glue call would do here; this one loads the component without changing StartCount.
    ASSERT_EQ(scmEventLogUninstall(0, 0, 0), 0u);
    const ModuleHandle module = ServicesComponent.Module;
    void *resolved[ServicesCount];
    for (int i = 0; i < ServicesCount; ++i) {
        resolved[i] = ServicesImports[i].Address;
        // Cleared so that the comparison at the end proves a new lookup and not an address left
        // from the first load.
        ServicesImports[i].Address = nullptr;
    }
    SwapReportContext(55, 66, "CallerIfc", "CLR", nullptr, nullptr, nullptr, nullptr);
    TakeLog();

    EXPECT_EQ(LoadServices(ServicesFileName, &ServicesComponent, ServicesImports), 0u);
    // The log is compared unfiltered, so a LoadLibraryA or a change of the error mode would fail
    // the test as well.
    EXPECT_EQ(Lines(TakeLog()), ServicesLookupLines());
    EXPECT_EQ(ServicesComponent.Kind, KindDecorated);
    EXPECT_EQ(ServicesComponent.Module, module);
    for (int i = 0; i < ServicesCount; ++i)
        EXPECT_EQ(ServicesImports[i].Address, resolved[i]) << ServicesImports[i].PlainName;
    ReportContextRecord caller = {55, 66, "CallerIfc", "CLR"};
    EXPECT_EQ(memcmp(&ReportContext, &caller, sizeof caller), 0);
}

// An unload is decided by the record's kind: a record that holds nothing
// frees nothing and leaves the writers of the loaded services in place.
TEST_F(ServicesGlue, UnloadOfARecordNotLoadedDoesNothing)
{
    ASSERT_EQ(scmEventLogUninstall(0, 0, 0), 0u);
    void *resolved[ServicesCount];
    for (int i = 0; i < ServicesCount; ++i)
        resolved[i] = ServicesImports[i].Address;
    // A second record beside ServicesComponent, which stays loaded. The import table is shared, so
    // an unload that ignored the kind would clear the writers of a component still in use.
    ComponentRecord idle = {KindNotLoaded, nullptr};
    TakeLog();

    UnloadServices(&idle);
    EXPECT_EQ(Lines(TakeLog()), std::vector<std::string>{});
    EXPECT_EQ(idle.Kind, KindNotLoaded);
    EXPECT_EQ(idle.Module, nullptr);
    for (int i = 0; i < ServicesCount; ++i)
        EXPECT_EQ(ServicesImports[i].Address, resolved[i]) << ServicesImports[i].PlainName;
    EXPECT_EQ(ServicesComponent.Kind, KindDecorated);
    EXPECT_TRUE(ModuleLoaded("morvane.dll"));
}

// ---- the handle count -----------------------------------------------------------

struct CountStep {
    char Op;          // 'S' scmStart, 'T' scmStop, 'U' another call (loads, not counted)
    uint32_t Option;  // the second argument of scmStop
    bool Fails;       // the component answers with a failure
    int32_t Count;    // StartCount afterwards
    bool Loaded;      // the component afterwards
};

// The steps run in order on one process state, each starting from the count and the load state the
// previous one left.
struct CountCase {
    const char *Label;
    std::vector<CountStep> Steps;
};

// Nonzero in both halves, so a status cut to 16 bits, 0x1F43, would not match.
const uint32_t FailStatus = 0x00A51F43;

// A start adds one even when it fails; a stop takes one off when it succeeds. The component is
// freed after a stop with option 0 that leaves the count at exactly 0, whether or not that stop
// succeeded. So after a stop with option 1 has brought the count from 1 to 0, a further stop moves
// it to -1 and the component stays loaded.
const CountCase CountCases[] = {
    {"PairsFreeAfterLastHandle", {{'S', 0, false, 1, true}, {'S', 0, false, 2, true}, {'T', 0, false, 1, true},
                                  {'T', 0, false, 0, false}}},
    {"FailedStartCountsAndKeepsLoaded", {{'S', 0, true, 1, true}, {'S', 0, false, 2, true}, {'T', 0, false, 1, true}}},
    {"StopWithOptionOneKeepsLoaded", {{'S', 0, false, 1, true}, {'T', 1, false, 0, true}, {'T', 0, false, -1, true}}},
    {"FailedStopKeepsCount", {{'S', 0, false, 1, true}, {'T', 0, true, 1, true}, {'T', 0, false, 0, false}}},
    {"FailedStopAtZeroFrees", {{'U', 0, false, 0, true}, {'T', 0, true, 0, false}}},
    {"FailedStopAtZeroWithOptionOneKeeps", {{'U', 0, false, 0, true}, {'T', 1, true, 0, true}}},
    {"LoadsAgainAfterFree", {{'S', 0, false, 1, true}, {'T', 0, false, 0, false}, {'S', 0, false, 1, true}}},
};

void PrintTo(const CountCase &c, std::ostream *os) { *os << c.Label; }

class StartCountSteps : public CoreTest, public testing::WithParamInterface<CountCase> {};

TEST_P(StartCountSteps, CountsAndFreesAfterLastHandle)
{
    ServicesScript &script = FixtureState()->Services;
    int step = 0;
    for (const CountStep &s : GetParam().Steps) {
        SCOPED_TRACE("step " + std::to_string(++step));
        int32_t handle = 1001;
        Status status;
        if (s.Op == 'S') {
            // FailOn holds the number of the call that is to fail, counted from 1, and 0 turns
            // failing off. After two calls, Calls + 1 is 3, the one about to be made. Setting it
            // again at each step keeps an earlier failure from carrying over.
            script.FailOn[Fx_scmStart] = s.Fails ? script.Calls[Fx_scmStart] + 1 : 0;
            script.FailStatus[Fx_scmStart] = FailStatus;
            status = scmStart(&handle, 0);
        } else if (s.Op == 'T') {
            script.FailOn[Fx_scmStop] = s.Fails ? script.Calls[Fx_scmStop] + 1 : 0;
            script.FailStatus[Fx_scmStop] = FailStatus;
            status = scmStop(&handle, s.Option);
        } else {
            status = scmEventLogUninstall(0, 0, 0);
        }
        EXPECT_EQ(status, s.Fails ? FailStatus : 0u);
        EXPECT_EQ(StartCount, s.Count);
        // The system's view, the record's kind and its module pointer must agree after each step.
        EXPECT_EQ(ModuleLoaded("morvane.dll"), s.Loaded);
        EXPECT_EQ(ServicesComponent.Kind, s.Loaded ? KindDecorated : KindNotLoaded);
        EXPECT_EQ(ServicesComponent.Module == nullptr, !s.Loaded);
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, StartCountSteps, testing::ValuesIn(CountCases),
                         [](const testing::TestParamInfo<CountCase> &info) { return std::string(info.param.Label); });

// Two handles are needed to tell a free after the last stop from a free after the first one.
TEST_F(ServicesGlue, FreeAfterLastHandleClearsOnlyTheWriters)
{
    int32_t first = -1, second = -1;
    ASSERT_EQ(scmStart(&first, 0), 0u);
    ASSERT_EQ(scmStart(&second, 0), 0u);
    void *before[ServicesCount];
    for (int i = 0; i < ServicesCount; ++i)
        before[i] = ServicesImports[i].Address;
    TakeLog();

    EXPECT_EQ(scmStop(&first, 0), 0u);
    EXPECT_EQ(Only(TakeLog(), {CALLED(FreeLibrary)}), std::vector<std::string>{});
    EXPECT_EQ(scmStop(&second, 0), 0u);
    EXPECT_EQ(Only(TakeLog(), {CALLED(FreeLibrary)}), std::vector<std::string>{FreeLibraryLine("morvane.dll")});

    EXPECT_FALSE(ModuleLoaded("morvane.dll"));
    EXPECT_EQ(ServicesComponent.Module, nullptr);
    EXPECT_EQ(ServicesComponent.Kind, KindNotLoaded);
    for (int i = 0; i < ServicesCount; ++i) {
        // The writers must be null while nothing is loaded, since reports can be made during the
        // next load, before the writers are resolved again. The other addresses stay stale, and
        // the record's kind guards their use.
        bool writer = i == ServicesIndex_scmEventLogWriteV || i == ServicesIndex_scmEventLogWriteTextV;
        EXPECT_EQ(ServicesImports[i].Address, writer ? nullptr : before[i]) << ServicesImports[i].PlainName;
        // Rules out a trivial match: an entry that was null before the free would pass the
        // comparison above without proving anything.
        EXPECT_NE(before[i], nullptr) << ServicesImports[i].PlainName;
    }
}

TEST_F(ServicesGlue, SixteenBitArgumentsReachTheComponentZeroExtended)
{
    // Both 16-bit values have their top bit set. Sign extension would turn 0xBEEF into 0xFFFFBEEF,
    // and the logged line would differ.
    EXPECT_EQ(scmGetFileVerByCompID(1, 2, 0xBEEF, 4, nullptr), 0u);
    EXPECT_EQ(scmGetFileVerSizeByCompID(1, 2, 0x8001, (uint32_t *)4), 0u);
    EXPECT_EQ(Only(TakeLog(), {CALLED(scmGetFileVerByCompID), CALLED(scmGetFileVerSizeByCompID)}),
              (std::vector<std::string>{GetFileVerByCompIDLine(1, 2, 0xBEEF, 4, nullptr),
                                        GetFileVerSizeByCompIDLine(1, 2, 0x8001, 4)}));
}

// ---- the writers ------------------------------------------------------------------

TEST_F(ServicesGlue, WritersPassTheAddressOfACellHoldingTheFurtherArguments)
{
    ServicesScript &script = FixtureState()->Services;
    // Everything after the null pointer is a further argument. The double reads the first one back
    // through the address it was given, which proves that the address leads to the list and not to
    // a copy of one value's bits.
    EXPECT_EQ(scmEventLogWriteV(1, 2, 3, 4, 5, 6, nullptr, 0xCAFEF00Du, 9u), 0u);
    EXPECT_EQ(script.LastWriterFirstExtra, 0xCAFEF00Du);
    // A value different from the first call's, so that a result left in the script from that call
    // cannot pass.
    EXPECT_EQ(scmEventLogWriteTextV(1001, 7, 4, "", Text, 0, nullptr, 0xFEEDBEEFu), 0u);
    EXPECT_EQ(script.LastWriterFirstExtra, 0xFEEDBEEFu);
    // With no further arguments the writer still gets its eighth argument.
    script.LastWriterList = 0;
    EXPECT_EQ(scmEventLogWriteTextV(1001, 7, 1, "", Text, 0, nullptr), 0u);
    // The field was zeroed before the call, so a nonzero value must come from this call, even with
    // an empty list.
    EXPECT_NE(script.LastWriterList, 0u);
    EXPECT_EQ(Only(TakeLog(), {CALLED(scmEventLogWriteV), CALLED(scmEventLogWriteTextV)}),
              (std::vector<std::string>{EventLogWriteVLine({1, 2, 3, 4, 5, 6}, nullptr, true),
                                        EventLogWriteLine(1001, 7, 4, Text), EventLogWriteLine(1001, 7, 1, Text)}));
}

}  // namespace
