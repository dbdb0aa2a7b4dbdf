// The report context and the reporting rules that no export reaches: the
// swap of the context, and reports made with no short code.
#include "core_fixture.h"

#include <string.h>

namespace {

// Checks the context that reports carry and the start and stop of the bootstrap that installs it.
// SwapReportContext hands out the old values and stores the new ones cut to size; ReportStatus and
// a failing ImportSymbol then take handles, name and code from that context. A report goes to the
// writer, and a message box is added when its short code is in the TSLY_DISP_LOAD_ERRS list. The
// cases expect to begin with the idle context: handle -1, event log 0 and empty texts. A change of
// the list takes effect with the environment snapshot taken after it.
class Reporting : public CoreTest {};

// A text field as the context holds it: the text, then NULs to the end.
std::string Field(const char *bytes, size_t size) { return std::string(bytes, size); }
// The text must not be longer than size, or the unsigned subtraction wraps to a huge count and the
// constructor throws. Padded("A", 4) gives the letter and three NULs.
std::string Padded(const std::string &text, size_t size) { return text + std::string(size - text.size(), '\0'); }

// One swap from an old context to a new one, with the texts expected to remain.
struct SwapCase {
    const char *Label;
    // Expected back uncut, so these must fit: at most 15 characters for the name and 3 for the
    // code.
    const char *OldName, *OldCode;
    const char *NewName, *NewCode;
    const char *KeptName, *KeptCode;  // what the context holds afterwards
};

// The cut keeps room for a terminator: 20 characters become 15 and 5 become 3, while 15 and 3 stay
// whole. The third row goes from 15 characters to 3, where the twelve bytes behind them must turn
// into NULs instead of keeping the old text.
const SwapCase SwapCases[] = {
    {"LongNameAndCodeAreCut", "Ifc", "AB", "ABCDEFGHIJKLMNOPQRST", "VWXYZ", "ABCDEFGHIJKLMNO", "VWX"},
    {"ExactFitIsKept", "Ifc", "AB", "ABCDEFGHIJKLMNO", "VWX", "ABCDEFGHIJKLMNO", "VWX"},
    {"ShorterAfterLongerIsPaddedWithNul", "ABCDEFGHIJKLMNO", "VWX", "Ifc", "A", "Ifc", "A"},
    {"EmptyClears", "ABCDEFGHIJKLMNO", "VWX", "", "", "", ""},
};

void PrintTo(const SwapCase &c, std::ostream *os) { *os << c.Label; }

class SwapContext : public CoreTest, public testing::WithParamInterface<SwapCase> {};

TEST_P(SwapContext, HandsBackTheOldValuesThenInstallsTheNewCut)
{
    const SwapCase &c = GetParam();
    // Puts known values in place; its own old values are of no interest, so it passes null for all
    // four destinations.
    SwapReportContext(11, 22, c.OldName, c.OldCode, nullptr, nullptr, nullptr, nullptr);
    int32_t oldHandle = 0, oldEventLog = 0;
    char oldName[InterfaceNameSize], oldCode[ShortCodeSize];
    // Filled with a byte that is neither NUL nor text, so a destination that is not written to its
    // very end fails the comparison.
    memset(oldName, 0xAA, sizeof oldName);
    memset(oldCode, 0xAA, sizeof oldCode);

    SwapReportContext(33, 44, c.NewName, c.NewCode, &oldHandle, &oldEventLog, oldName, oldCode);

    EXPECT_EQ(oldHandle, 11);
    EXPECT_EQ(oldEventLog, 22);
    EXPECT_EQ(Field(oldName, sizeof oldName), Padded(c.OldName, InterfaceNameSize));
    EXPECT_EQ(Field(oldCode, sizeof oldCode), Padded(c.OldCode, ShortCodeSize));
    EXPECT_EQ(ReportContext.BootstrapHandle, 33);
    EXPECT_EQ(ReportContext.EventLogHandle, 44);
    EXPECT_EQ(Field(ReportContext.InterfaceName, InterfaceNameSize), Padded(c.KeptName, InterfaceNameSize));
    EXPECT_EQ(Field(ReportContext.ShortCode, ShortCodeSize), Padded(c.KeptCode, ShortCodeSize));
}

INSTANTIATE_TEST_SUITE_P(Rows, SwapContext, testing::ValuesIn(SwapCases),
                         [](const testing::TestParamInfo<SwapCase> &info) { return std::string(info.param.Label); });

TEST_F(Reporting, SwapWithoutDestinationsOnlyInstalls)
{
    // These four checks pin down the idle context before anything is swapped, and depend on the
    // fixture restoring it between tests.
    EXPECT_EQ(ReportContext.BootstrapHandle, -1);
    EXPECT_EQ(ReportContext.EventLogHandle, 0);
    EXPECT_EQ(Field(ReportContext.InterfaceName, InterfaceNameSize), Padded("", InterfaceNameSize));
    EXPECT_EQ(Field(ReportContext.ShortCode, ShortCodeSize), Padded("", ShortCodeSize));
    SwapReportContext(7, 8, "Name", "COD", nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(ReportContext.BootstrapHandle, 7);
    EXPECT_EQ(ReportContext.EventLogHandle, 8);
    EXPECT_STREQ(ReportContext.InterfaceName, "Name");
    EXPECT_STREQ(ReportContext.ShortCode, "COD");
}

// The cut context is what the messages carry: a report under a 20-character
// name shows its first 15 characters, and the 3-character code decides the box.
TEST_F(Reporting, CutContextIsWhatReportsCarry)
{
    // Lists the code as it is after the cut. With the full "VWXYZ" in the context, the list would
    // not match and no box would appear.
    SetEnvironmentVariableA("TSLY_DISP_LOAD_ERRS", "VWX");
    TakeEnvironmentSnapshot();
    SwapReportContext(33, 44, "ABCDEFGHIJKLMNOPQRST", "VWXYZ", nullptr, nullptr, nullptr, nullptr);
    ComponentRecord record = {KindNotLoaded, nullptr};
    ImportEntry entry = {EntryFunction, "f", "", 0, nullptr};
    // The record holds no module, so the import fails and reports under the context installed
    // above.
    EXPECT_EQ(ImportSymbol(&record, &entry), 8031u);
    std::string text = "ABCDEFGHIJKLMNO: Status: 8031: Could not import symbol: .";
    std::string log = TakeLog();
    EXPECT_EQ(Writes(log), std::vector<std::string>{EventLogWriteLine(33, 44, 1, text)}) << log;
    EXPECT_EQ(Only(log, {CALLED(MessageBoxA)}), std::vector<std::string>{MessageBoxLine(text)}) << log;
}

// ---- bootstrap -------------------------------------------------------------------

struct BootstrapCase {
    const char *Label;
    // Counts from 1 in the order in which StartBootstrap makes the calls; the test subtracts 1 to
    // index its list of ids.
    int FailingCall;  // the services call that fails: 0 none, 1 scmStart, 2 install, 3 open
    std::vector<std::string> Calls;
    int32_t Handle, EventLog;  // the context afterwards
};

// Both halves are nonzero, so the comparison notices a status cut to 16 bits, which would be
// 0x1F4B.
const uint32_t BootstrapFailure = 0x00061F4B;

// The first failure ends the sequence, and the context keeps what was obtained until then. A
// failed start leaves -1 and 0, a failed install keeps handle 1001 but skips the open, and a
// failed open leaves the event log at 0.
const BootstrapCase BootstrapCases[] = {
    {"AllSucceed", 0,
     {StartLine(-1), EventLogInstallLine(1001),
      EventLogOpenLine(1001)},
     1001, 7},
    {"StartFails", 1, {StartLine(-1)}, -1, 0},
    {"InstallFails", 2, {StartLine(-1), EventLogInstallLine(1001)}, 1001, 0},
    {"OpenFails", 3,
     {StartLine(-1), EventLogInstallLine(1001),
      EventLogOpenLine(1001)},
     1001, 0},
};

void PrintTo(const BootstrapCase &c, std::ostream *os) { *os << c.Label; }

class Bootstrap : public CoreTest, public testing::WithParamInterface<BootstrapCase> {};

TEST_P(Bootstrap, StartInstallsTheContextWhateverFailedAndStopGivesItBack)
{
    const BootstrapCase &c = GetParam();
    ServicesScript &script = FixtureState()->Services;
    // Must stay in the order of FailingCall: 2 picks ids[1], the install.
    const FixtureService ids[] = {Fx_scmStart, Fx_scmEventLogInstall, Fx_scmEventLogOpen};
    if (c.FailingCall != 0) {
        // The first call of that function is the one that fails, as the bootstrap calls each of
        // the three at most once.
        script.FailOn[ids[c.FailingCall - 1]] = 1;
        script.FailStatus[ids[c.FailingCall - 1]] = BootstrapFailure;
    }
    TakeLog();
    EXPECT_EQ(StartBootstrap("SomeIfc", "SOM"), c.FailingCall != 0 ? BootstrapFailure : 0u);
    EXPECT_EQ(Only(TakeLog(), {AnyServicesCall}), c.Calls);
    // Active even after a failure, so StopBootstrap still has something to undo.
    EXPECT_EQ(BootstrapActive, 1);
    EXPECT_EQ(ReportContext.BootstrapHandle, c.Handle);
    EXPECT_EQ(ReportContext.EventLogHandle, c.EventLog);
    EXPECT_STREQ(ReportContext.InterfaceName, "SomeIfc");
    EXPECT_STREQ(ReportContext.ShortCode, "SOM");

    StopBootstrap();
    // The event log is closed before the handle it belongs to is stopped. Both calls are made even
    // after a failed start, then with -1 and 0.
    EXPECT_EQ(Only(TakeLog(), {AnyServicesCall}),
              (std::vector<std::string>{EventLogCloseLine(c.Handle, c.EventLog), StopLine(c.Handle)}));
    EXPECT_EQ(BootstrapActive, 0);
    // Compared over the full record, so no byte of "SomeIfc" or "SOM" may be left behind the
    // terminators.
    ReportContextRecord idle = {-1, 0, "", ""};
    EXPECT_EQ(memcmp(&ReportContext, &idle, sizeof idle), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, Bootstrap, testing::ValuesIn(BootstrapCases),
                         [](const testing::TestParamInfo<BootstrapCase> &info) { return std::string(info.param.Label); });

TEST_F(Reporting, StopBeforeAnyStartCallsNothing)
{
    StopBootstrap();
    // Loads are filtered in as well, because a call through the glue would first load the
    // component and show up there.
    EXPECT_EQ(Only(TakeLog(), {AnyServicesCall, CALLED(LoadLibraryA)}), std::vector<std::string>{});
    EXPECT_EQ(BootstrapActive, 0);
    ReportContextRecord idle = {-1, 0, "", ""};
    EXPECT_EQ(memcmp(&ReportContext, &idle, sizeof idle), 0);
}

// ---- reports with no short code ---------------------------------------------------

TEST_F(Reporting, ReportWithEmptyShortCodeIsWrittenNeverShown)
{
    // The list contains a blank item and ends in a comma, which a careless match could take for a
    // code without characters.
    SetEnvironmentVariableA("TSLY_DISP_LOAD_ERRS", "DBN,AIF, ,");
    TakeEnvironmentSnapshot();
    ReportStatus(4, "", "no code");
    std::string log = TakeLog();
    EXPECT_EQ(Writes(log), std::vector<std::string>{EventLogWriteLine(-1, 0, 4, "no code")}) << log;
    EXPECT_EQ(Only(log, {CALLED(MessageBoxA)}), std::vector<std::string>{}) << log;

    // The context at load has an empty code too: a failure raised under it
    // is written and not shown.
    ComponentRecord record = {KindFreeOnly, nullptr};
    ImportEntry entry = {EntryFunction, "f", "", 0, nullptr};
    EXPECT_EQ(ImportSymbol(&record, &entry), 8031u);
    log = TakeLog();
    EXPECT_EQ(Writes(log), std::vector<std::string>{EventLogWriteLine(-1, 0, 1, ": Status: 8031: Could not import symbol: .")})
        << log;
    EXPECT_EQ(Only(log, {CALLED(MessageBoxA)}), std::vector<std::string>{}) << log;
}

TEST_F(Reporting, ReportShownWhenTheCodeIsNamed)
{
    // Written in lower case while the report uses "AIF": the codes are compared without regard to
    // case.
    SetEnvironmentVariableA("TSLY_DISP_LOAD_ERRS", "aif");
    TakeEnvironmentSnapshot();
    ReportStatus(1, "AIF", "shown");
    // Not in the list, so it gets no box, yet it is written like the first: the list affects the
    // box alone.
    ReportStatus(1, "DBN", "not shown");
    std::string log = TakeLog();
    EXPECT_EQ(Writes(log), (std::vector<std::string>{EventLogWriteLine(-1, 0, 1, "shown"), EventLogWriteLine(-1, 0, 1, "not shown")}))
        << log;
    EXPECT_EQ(Only(log, {CALLED(MessageBoxA)}), std::vector<std::string>{MessageBoxLine("shown")}) << log;
}

}  // namespace
