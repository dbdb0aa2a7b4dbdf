// Component records and symbol import: every kind through LoadComponent,
// FreeComponent and ImportSymbol, observed at the OS calls they make and at
// the reports that reach the services double's event log.
#include "core_fixture.h"

#include <string.h>

namespace {

// The test's three names cover the outcomes of a look-up. Rows put Decorated in the plain slot
// when a plain-name look-up has to succeed, since the undecorated spelling is not exported and
// ends in 8033.
const char Decorated[] = "_SQLGetDatabaseNames@8";  // what the double exports
const char Plain[] = "SQLGetDatabaseNames";          // not exported by it
const char Missing[] = "_NoSuchFunction@4";

// Shared base of the three parameterized suites and of the message-buffer tests at the end. Each
// test starts with its own report context, the services double already loaded and an empty log.
class ComponentTest : public CoreTest {
protected:
    void SetUp() override
    {
        // Must run first: it resets the fixture and hooks the OS calls, and the steps below rely
        // on both.
        CoreTest::SetUp();
        // A context of the test's own, so the reports show whose they are.
        SwapReportContext(5, 6, "UnitIfc", "UNI", nullptr, nullptr, nullptr, nullptr);
        // Load the services double now, so its look-ups stay out of the cases.
        ASSERT_EQ(scmEventLogUninstall(0, 0, 0), 0u);
        ASSERT_TRUE(ModuleLoaded("morvane.dll"));
        // Drops the lines logged by the services load, which would otherwise be counted among the
        // case's own look-ups and loads.
        TakeLog();
    }
    // Loads the implementation double and discards the log lines this produces, so a later TakeLog
    // shows the calls of the function under test. The caller holds the one reference taken here. A
    // failed load is recorded with EXPECT, because ASSERT cannot be used in a function that
    // returns a value.
    HMODULE LoadImpl()
    {
        HMODULE module = LoadLibraryA(ImplPath(ImplVariant::full).c_str());
        EXPECT_NE(module, nullptr);
        TakeLog();
        return module;
    }
};

// ---- ImportSymbol ------------------------------------------------------------

enum AddressAfter { Untouched, Found, Cleared };

// One row is a record (Kind, Module), an entry (the two names) and everything expected afterwards:
// status, look-up, stored address and report.
struct ImportCase {
    const char *Label;
    uint8_t Kind;
    // True puts the loaded implementation double in the record, false leaves its module null. This
    // decides whether a look-up can happen at all.
    bool Module;
    const char *PlainName;
    const char *DecoratedName;
    uint16_t Status;
    const char *LookedUp;      // the name GetProcAddress is called with; null: no call
    AddressAfter Address;
    const char *ReportedName;  // the name field of the report; null: no report
};

// For KindDecorated the decorated name wins unless it is null or empty; the other loadable kinds
// take the plain name whatever the decorated one holds. Example: DecoratedPlainNotExported has an
// empty decorated name, so SQLGetDatabaseNames is looked up, is not exported, and gives 8033, a
// cleared address and a report with that name.
const ImportCase ImportCases[] = {
    {"DecoratedTakesDecoratedName", KindDecorated, true, Plain, Decorated, 0, Decorated, Found, nullptr},
    {"DecoratedEmptyFallsBackToPlain", KindDecorated, true, Decorated, "", 0, Decorated, Found, nullptr},
    {"DecoratedNullFallsBackToPlain", KindDecorated, true, Decorated, nullptr, 0, Decorated, Found, nullptr},
    {"DecoratedPlainNotExported", KindDecorated, true, Plain, "", 8033, Plain, Cleared, Plain},
    {"DecoratedNotExported", KindDecorated, true, Plain, Missing, 8033, Missing, Cleared, Missing},
    {"Plain1IgnoresDecorated", KindPlain1, true, Plain, Decorated, 8033, Plain, Cleared, Plain},
    {"Plain1Found", KindPlain1, true, Decorated, nullptr, 0, Decorated, Found, nullptr},
    {"Plain4Found", KindPlain4, true, Decorated, Missing, 0, Decorated, Found, nullptr},
    {"Plain6Found", KindPlain6, true, Decorated, Plain, 0, Decorated, Found, nullptr},
    {"Plain6IgnoresDecorated", KindPlain6, true, Plain, Decorated, 8033, Plain, Cleared, Plain},
    // With a module the empty name is still looked up, and its failure wins.
    {"BothEmptyWithModuleIs8033", KindDecorated, true, "", "", 8033, "", Cleared, ""},
    {"EmptyPlainWithModuleIs8033", KindPlain4, true, "", Decorated, 8033, "", Cleared, ""},
    // Without a module nothing is looked up; only an empty name is an error.
    {"DecoratedNoModule", KindDecorated, false, Plain, Decorated, 0, nullptr, Untouched, nullptr},
    {"Plain1NoModule", KindPlain1, false, Plain, nullptr, 0, nullptr, Untouched, nullptr},
    {"DecoratedNoModuleDecoratedOnly", KindDecorated, false, "", Decorated, 0, nullptr, Untouched, nullptr},
    {"BothEmptyNoModuleIs8024", KindDecorated, false, "", "", 8024, nullptr, Untouched, ""},
    {"EmptyPlainNoModuleIs8024", KindPlain6, false, "", Decorated, 8024, nullptr, Untouched, ""},
    // Kinds that allow no look-up.
    {"InertReportsDecorated", KindInert, true, Plain, Decorated, 8031, nullptr, Untouched, Decorated},
    {"InertReportsPlainWithoutDecorated", KindInert, true, Plain, "", 8031, nullptr, Untouched, Plain},
    {"InertNoModule", KindInert, false, Plain, nullptr, 8031, nullptr, Untouched, Plain},
    {"InertEmptyNamesIs8031", KindInert, false, "", "", 8031, nullptr, Untouched, ""},
    {"FreeOnly", KindFreeOnly, true, Decorated, Decorated, 8031, nullptr, Untouched, ""},
    {"NotLoaded", KindNotLoaded, true, Decorated, Decorated, 8031, nullptr, Untouched, ""},
    {"NotLoadedNoModule", KindNotLoaded, false, "", "", 8031, nullptr, Untouched, ""},
    {"Invalid0", 0, true, Decorated, Decorated, 8031, nullptr, Untouched, ""},
    {"Invalid7", 7, true, Decorated, Decorated, 8031, nullptr, Untouched, ""},
    {"Invalid254", 254, false, Decorated, Decorated, 8031, nullptr, Untouched, ""},
};

// GoogleTest finds this by argument-dependent look-up and prints the label in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const ImportCase &c, std::ostream *os) { *os << c.Label; }

class ImportSymbolKinds : public ComponentTest, public testing::WithParamInterface<ImportCase> {};

TEST_P(ImportSymbolKinds, ChoosesLooksUpStoresAndReports)
{
    const ImportCase &c = GetParam();
    HMODULE module = c.Module ? LoadImpl() : nullptr;
    void *expected = nullptr;
    // The test's own GetProcAddress goes through the same hooked import table, so it has to come
    // before the TakeLog below or it would count as a second look-up.
    if (c.Address == Found) {
        expected = (void *)GetProcAddress(module, c.LookedUp);
        ASSERT_NE(expected, nullptr);
    }
    // A non-null marker that is never dereferenced. It lets the test tell an address left alone
    // from one set to null.
    void *const earlier = (void *)0x5A5A0001;
    ComponentRecord record = {c.Kind, module};
    ImportEntry entry = {EntryFunction, c.PlainName, c.DecoratedName, 3, earlier};
    TakeLog();

    EXPECT_EQ(ImportSymbol(&record, &entry), c.Status);
    std::string log = TakeLog();

    // The whole list is compared, so an extra look-up, such as a retry with the other name, fails
    // the row just as a missing one does.
    std::vector<std::string> lookups;
    if (c.LookedUp != nullptr)
        lookups.push_back(GetProcAddressLine("dbimpl.dll", c.LookedUp));
    EXPECT_EQ(Only(log, {CALLED(GetProcAddress)}), lookups) << log;
    switch (c.Address) {
    case Untouched: EXPECT_EQ(entry.Address, earlier); break;
    case Found: EXPECT_EQ(entry.Address, expected); break;
    case Cleared: EXPECT_EQ(entry.Address, nullptr); break;
    }
    // Import failures are written with third argument 1, load failures further down with 4. A row
    // without a reported name expects an empty list, so an unexpected report fails too.
    std::vector<std::string> reports;
    if (c.ReportedName != nullptr)
        reports.push_back(EventLogWriteLine(5, 6, 1, "UnitIfc: Status: " + std::to_string(c.Status) +
                                                 ": Could not import symbol: " + c.ReportedName + "."));
    EXPECT_EQ(Writes(log), reports) << log;
    // ImportSymbol may change nothing but the address: the record and the entry's index must come
    // back as they went in.
    EXPECT_EQ(record.Kind, c.Kind);
    EXPECT_EQ(record.Module, (ModuleHandle)module);
    EXPECT_EQ(entry.Index, 3);
}

// The labels become part of the test names, so they must be unique within the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, ImportSymbolKinds, testing::ValuesIn(ImportCases),
                         [](const testing::TestParamInfo<ImportCase> &info) { return std::string(info.param.Label); });

// ---- LoadComponent -----------------------------------------------------------

enum PathKind { Loadable, Absent, Injected };

// One row for LoadComponent. ModuleBefore fills the record before the call, and LoadTried says
// whether the OS may be asked to load at all, which is checked separately from the status.
struct LoadCase {
    const char *Label;
    uint8_t Kind;
    bool ModuleBefore;
    PathKind Path;
    uint16_t Status;
    bool LoadTried;
    long OsStatus;  // in the report
};

// Differs from EarlierError so that the number in the report shows its source: 1455 can only come
// from the failed load, 4321 only from what the thread held before the call.
const DWORD InjectedError = 1455;
const DWORD EarlierError = 4321;  // the thread's last error before the call

const LoadCase LoadCases[] = {
    {"Plain1Loads", KindPlain1, false, Loadable, 0, true, 0},
    {"DecoratedLoads", KindDecorated, false, Loadable, 0, true, 0},
    {"Plain4Loads", KindPlain4, false, Loadable, 0, true, 0},
    {"Plain6Loads", KindPlain6, false, Loadable, 0, true, 0},
    {"DecoratedFileAbsent", KindDecorated, false, Absent, 8020, true, ERROR_MOD_NOT_FOUND},
    {"Plain6LoadFailsWithItsError", KindPlain6, false, Injected, 8020, true, InjectedError},
    // Refused kinds: no load; 8020 with the thread's last error when the
    // record is empty, 8031 with OS status 0 when it holds a module.
    {"InertEmptyRecord", KindInert, false, Loadable, 8020, false, EarlierError},
    {"FreeOnlyEmptyRecord", KindFreeOnly, false, Loadable, 8020, false, EarlierError},
    {"NotLoadedEmptyRecord", KindNotLoaded, false, Loadable, 8020, false, EarlierError},
    {"Invalid0EmptyRecord", 0, false, Loadable, 8020, false, EarlierError},
    {"Invalid7EmptyRecord", 7, false, Loadable, 8020, false, EarlierError},
    {"InertHoldingModule", KindInert, true, Loadable, 8031, false, 0},
    {"FreeOnlyHoldingModule", KindFreeOnly, true, Loadable, 8031, false, 0},
    {"NotLoadedHoldingModule", KindNotLoaded, true, Loadable, 8031, false, 0},
    {"Invalid254HoldingModule", 254, true, Loadable, 8031, false, 0},
};

void PrintTo(const LoadCase &c, std::ostream *os) { *os << c.Label; }

class LoadComponentKinds : public ComponentTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(LoadComponentKinds, LoadsOrRefusesAndReports)
{
    const LoadCase &c = GetParam();
    std::string path = c.Path == Absent ? FixturePath(std::string("services/") + ServicesVariant::none + "/absent.dll") : ImplPath(ImplVariant::full);
    // Set after SetUp, which resets Os. The injected row has ModuleBefore false, so LoadImpl does
    // not run with this failure in place.
    if (c.Path == Injected) {
        Os.FailLoadMatch = "dbimpl";
        Os.FailLoadError = InjectedError;
    }
    HMODULE held = c.ModuleBefore ? LoadImpl() : nullptr;
    ComponentRecord record = {c.Kind, held};
    // Mode 0x0001, a non-zero starting value, so that restoring it can be told from clearing it.
    // It is set before TakeLog because this call is logged as well.
    SetErrorMode(SEM_FAILCRITICALERRORS);
    TakeLog();
    // The last step before the call, since the setup above makes OS calls that may change the
    // thread's last error. The refused kinds with an empty record must report exactly this value.
    SetLastError(EarlierError);

    EXPECT_EQ(LoadComponent(&record, path.c_str()), c.Status);
    std::string log = TakeLog();

    // The order matters: mode 0x8000 is in force during the load, and the earlier mode 0x0001
    // comes back after it, also when the load fails. A refused kind must not touch the mode at
    // all.
    std::vector<std::string> osCalls;
    if (c.LoadTried)
        osCalls = {SetErrorModeLine(0x8000), LoadLibraryLine(path), SetErrorModeLine(0x0001)};
    EXPECT_EQ(Only(log, {CALLED(SetErrorMode), CALLED(LoadLibraryA)}), osCalls) << log;
    EXPECT_EQ(GetErrorMode(), (UINT)SEM_FAILCRITICALERRORS);
    EXPECT_EQ(record.Kind, c.Kind);

    std::vector<std::string> reports;
    if (c.Status == 0) {
        EXPECT_NE(record.Module, nullptr);
        // GetModuleHandleA takes no reference, so this check leaves the module's load count as
        // LoadComponent left it.
        EXPECT_EQ(record.Module, (ModuleHandle)GetModuleHandleA(path.c_str()));
    } else {
        // A failure keeps what the record held: null for an empty record, the earlier module for
        // the 8031 rows.
        EXPECT_EQ(record.Module, (ModuleHandle)held);
        reports.push_back(EventLogWriteLine(5, 6, 4, "UnitIfc: OS Status: " + std::to_string(c.OsStatus) +
                                                 ": Could not load component: " + path));
    }
    EXPECT_EQ(Writes(log), reports) << log;
}

INSTANTIATE_TEST_SUITE_P(Rows, LoadComponentKinds, testing::ValuesIn(LoadCases),
                         [](const testing::TestParamInfo<LoadCase> &info) { return std::string(info.param.Label); });

// ---- FreeComponent -----------------------------------------------------------

struct FreeCase {
    const char *Label;
    uint8_t Kind;
    // False gives a record with a null module, where a kind that may free still returns 0 but
    // makes no FreeLibrary call.
    bool ModuleBefore;
    uint16_t Status;
    bool Frees;
};

// Freeing allows more than loading does: KindFreeOnly is refused by LoadComponent yet releases its
// module here, and KindInert returns 0 while keeping its module. The remaining kinds return 8031
// and leave the module in place.
const FreeCase FreeCases[] = {
    {"Plain1", KindPlain1, true, 0, true},
    {"Decorated", KindDecorated, true, 0, true},
    {"Plain4", KindPlain4, true, 0, true},
    {"FreeOnly", KindFreeOnly, true, 0, true},
    {"Plain6", KindPlain6, true, 0, true},
    {"DecoratedEmpty", KindDecorated, false, 0, false},
    {"FreeOnlyEmpty", KindFreeOnly, false, 0, false},
    {"InertKeepsModule", KindInert, true, 0, false},
    {"NotLoaded", KindNotLoaded, true, 8031, false},
    {"NotLoadedEmpty", KindNotLoaded, false, 8031, false},
    {"Invalid0", 0, true, 8031, false},
    {"Invalid7", 7, true, 8031, false},
    {"Invalid254", 254, true, 8031, false},
};

void PrintTo(const FreeCase &c, std::ostream *os) { *os << c.Label; }

class FreeComponentKinds : public ComponentTest, public testing::WithParamInterface<FreeCase> {};

TEST_P(FreeComponentKinds, FreesOrKeeps)
{
    const FreeCase &c = GetParam();
    HMODULE held = c.ModuleBefore ? LoadImpl() : nullptr;
    ComponentRecord record = {c.Kind, held};

    EXPECT_EQ(FreeComponent(&record), c.Status);
    std::string log = TakeLog();

    EXPECT_EQ(record.Kind, c.Kind);
    if (c.Frees) {
        EXPECT_EQ(Only(log, {CALLED(FreeLibrary)}), std::vector<std::string>{FreeLibraryLine("dbimpl.dll")}) << log;
        EXPECT_EQ(record.Module, nullptr);
        // LoadImpl took the single reference, so one FreeLibrary must unload the double
        // completely.
        EXPECT_FALSE(ModuleLoaded("dbimpl.dll"));
    } else {
        EXPECT_EQ(Only(log, {CALLED(FreeLibrary)}), std::vector<std::string>{}) << log;
        EXPECT_EQ(record.Module, (ModuleHandle)held);
        EXPECT_EQ(ModuleLoaded("dbimpl.dll"), c.ModuleBefore);
    }
    // Applies to the 8031 rows too: FreeComponent signals a refusal by its status alone and writes
    // no report.
    EXPECT_EQ(Writes(log), std::vector<std::string>{}) << log;
}

INSTANTIATE_TEST_SUITE_P(Rows, FreeComponentKinds, testing::ValuesIn(FreeCases),
                         [](const testing::TestParamInfo<FreeCase> &info) { return std::string(info.param.Label); });

// ---- the message buffer --------------------------------------------------------

// A message longer than the buffer is cut (or the buffer sized), never
// written past: what arrives is the message itself, or its first 1,027
// characters.
void ExpectWholeOrCut(const std::string &written, const std::string &message)
{
    // Sets the least that must arrive, the buffer's size less its terminating null. Without it an
    // empty or very short text would pass the prefix comparison below.
    ASSERT_GE(written.size(), MessageBufferSize - 1);
    // If the text is longer than the message, substr yields the whole message and the comparison
    // fails, so stray characters after the end are caught.
    EXPECT_EQ(written, message.substr(0, written.size()));
}

// A line that does not parse gives an empty string, which then fails the caller's length or prefix
// check.
std::string WrittenText(const std::string &line)
{
    EventLogWrite write;
    return ParseEventLogWrite(line, &write) ? write.Text : "";
}

TEST_F(ComponentTest, LongPathInLoadMessageStaysInItsBuffer)
{
    // The path has 3 + 3000 + 14 = 3017 characters and the text before it 49, so the message is
    // 3066 characters long, well over the buffer. The injected error 2 decides the result,
    // whatever the OS would make of such a path.
    std::string path = "C:\\" + std::string(3000, 'p') + "\\component.dll";
    Os.FailLoadMatch = "component.dll";
    Os.FailLoadError = 2;
    ComponentRecord record = {KindDecorated, nullptr};
    EXPECT_EQ(LoadComponent(&record, path.c_str()), 8020u);
    std::vector<std::string> writes = Writes(TakeLog());
    ASSERT_EQ(writes.size(), 1u);
    ExpectWholeOrCut(WrittenText(writes[0]), "UnitIfc: OS Status: 2: Could not load component: " + path);
}

// A path the services component failed to hand out prints as an empty
// field, as every missing string in a message does.
TEST_F(ComponentTest, MissingPathPrintsAsAnEmptyField)
{
    ComponentRecord record = {KindDecorated, nullptr};
    EXPECT_EQ(LoadComponent(&record, nullptr), 8020u);
    EXPECT_EQ(record.Module, nullptr);
    std::vector<std::string> writes = Writes(TakeLog());
    ASSERT_EQ(writes.size(), 1u);
    // The OS status for a null path is not pinned down; only the start and the end of the text are
    // checked, and the end shows that nothing follows the last colon and space.
    const std::string text = WrittenText(writes[0]);
    const std::string tail = ": Could not load component: ";
    EXPECT_EQ(text.rfind("UnitIfc: OS Status: ", 0), 0u) << text;
    // Keeps the subtraction below from wrapping around, which would make substr throw.
    ASSERT_GE(text.size(), tail.size()) << text;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
}

TEST_F(ComponentTest, LongNameInImportMessageStaysInItsBuffer)
{
    // The name has 2503 characters, which makes a message of 48 + 2503 + 1 = 2552. If it is cut,
    // the closing full stop is lost with the rest.
    std::string name = "_" + std::string(2500, 'n') + "@4";
    // The module is needed to get as far as the failed look-up: without one, a non-empty name
    // returns 0 and writes no report. The short plain name is ignored because the decorated one is
    // not empty.
    ComponentRecord record = {KindDecorated, LoadImpl()};
    ImportEntry entry = {EntryFunction, "n", name.c_str(), 0, nullptr};
    EXPECT_EQ(ImportSymbol(&record, &entry), 8033u);
    std::vector<std::string> writes = Writes(TakeLog());
    ASSERT_EQ(writes.size(), 1u);
    ExpectWholeOrCut(WrittenText(writes[0]), "UnitIfc: Status: 8033: Could not import symbol: " + name + ".");
}

}  // namespace
