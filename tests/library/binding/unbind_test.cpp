// Unbinding through SQLUnloadDBNames and DBUStop, binding afresh after it,
// and the functions an implementation component does not export.
#include "binding_support.h"

namespace {

struct UnbindCase {
    const char *Name;
    const char *Function;
    uint32_t ImplResult;
    uint32_t InterfaceStop;  // what scmStop answers for the interface's handle
    uint32_t Returned;
};

void PrintTo(const UnbindCase &c, std::ostream *os) { *os << c.Name; }

class BindingUnbind : public LibraryTest, public testing::WithParamInterface<UnbindCase> {};

// The forward, then under the lock: the interface's handle, the component,
// the bootstrap; the services go with the last handle. The next call binds
// afresh, services and all.
TEST_P(BindingUnbind, GivesEverythingBackAndTheNextCallBindsAfresh)
{
    const UnbindCase &c = GetParam();
    ServicesScript &s = FixtureState()->Services;
    UINT mode = GetErrorMode();
    ASSERT_EQ(CallExport(Library, "SQLGetCountDatabaseNames", {1}), 0u);
    TakeLog();

    const ExportRow &row = ExportNamed(c.Function);
    FixtureState()->Impl.Result[row.Index] = c.ImplResult;
    s.FailOn[Fx_scmStop] = s.Calls[Fx_scmStop] + 1;
    s.FailStatus[Fx_scmStop] = c.InterfaceStop;
    Os.LogLocks = true;
    std::vector<uint32_t> args = {0xC0FFEE01};
    EXPECT_EQ(CallExport(Library, c.Function, args), c.Returned);

    // A failed stop of the interface's handle keeps the services' count up.
    bool servicesFreed = (c.InterfaceStop & 0xFFFF) == 0;
    LinesOf want = {ImplLine(row, args),         LockEntered, StopLine(1002), FreeLibraryLine("dbimpl.dll"),
                    EventLogCloseLine(1001, 7), StopLine(1001)};
    if (servicesFreed)
        want.push_back(FreeLibraryLine("morvane.dll"));
    want.push_back(LockLeft);
    EXPECT_EQ(Join(Plain(TakeLog())), Join(want));
    EXPECT_FALSE(ModuleLoaded("dbimpl.dll"));
    EXPECT_EQ(ModuleLoaded("morvane.dll"), !servicesFreed);

    Os.LogLocks = false;
    const ExportRow &names = ExportNamed("SQLGetDatabaseNames");
    args = ArgumentsFor(names, 2);
    EXPECT_EQ(CallExport(Library, names.Name, args), 0u);
    LinesOf again = servicesFreed ? ServicesLoadSequence(mode) : LinesOf{};
    again = again + LinesOf{StartLine(-1),
                            EventLogInstallLine(1003),
                            EventLogOpenLine(1003),
                            StartLine(1002),
                            VerQueryValueLine(1003, BindingRule, "platform"),
                            FreeTextLine(1003, "W3"),
                            LocateFileLine(1003, BindingRule)} +
            ImplLoadSequence(ImplPath(ImplVariant::full), mode) + LinesOf{FreeTextLine(1003, ImplPath(ImplVariant::full))} + DecoratedLookups() +
            LinesOf{ImplLine(names, args)};
    EXPECT_EQ(Join(Lines(TakeLog())), Join(again));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BindingUnbind,
    testing::Values(
        // SQLUnloadDBNames answers with the unbind's status at 16 bits.
        UnbindCase{"UnloadGivesTheStopStatus", "SQLUnloadDBNames", 0x00AB0001, 0, 0},
        UnbindCase{"UnloadGivesAFailedStopAt16Bits", "SQLUnloadDBNames", 0, 0x77770009, 9},
        // DBUStop answers with the implementation's 32 bits, whatever the unbind gives.
        UnbindCase{"StopGivesTheImplementationResult", "DBUStop", 0xFEDC0005, 0, 0xFEDC0005},
        UnbindCase{"StopIgnoresAFailedStop", "DBUStop", 0x80000000, 0x00010002, 0x80000000}),
    [](const testing::TestParamInfo<UnbindCase> &info) { return info.param.Name; });

// A function the component lacks answers 8005 on every call, with the
// import failure reported once at the bind; the rest are forwarded and
// the interface is not bound again.
TEST_F(LibraryTest, BindingMissingFunctionAnswersNotAvailableAndStaysBound)
{
    UseImpl(ImplVariant::no_host);
    const ExportRow &host = ExportNamed("SQLGetHostbyDBName");
    EXPECT_EQ(CallExport(Library, host.Name, ArgumentsFor(host, 1)), 8005u);
    std::string log = TakeLog();
    EXPECT_EQ(Join(Only(log, {CALLED(scmEventLogWriteTextV)})),
              EventLogWriteLine(1001, 7, 1, "DBNamesIfc: Status: 8033: Could not import symbol: _SQLGetHostbyDBName@16.") + "\n");
    EXPECT_EQ(CountPrefix(Lines(log), (GetProcAddressPrefix("dbimpl.dll") + AnyImplCall)), 15u);

    Os.LogLocks = true;
    EXPECT_EQ(CallExport(Library, host.Name, ArgumentsFor(host, 2)), 8005u);
    const ExportRow &names = ExportNamed("SQLGetDatabaseNames");
    std::vector<uint32_t> args = ArgumentsFor(names, 3);
    EXPECT_EQ(CallExport(Library, names.Name, args), 0u);
    EXPECT_EQ(TakeLog(), ImplLine(names, args) + "\n");
}

class BindingUnbindMissing : public LibraryTest, public testing::WithParamInterface<ExportRow> {};

// Without its own function an unbinding export answers 8005 and unbinds
// nothing: no lock, no stop, no free, and the binding still serves.
TEST_P(BindingUnbindMissing, AnswersNotAvailableAndDoesNotUnbind)
{
    const ExportRow &row = GetParam();
    UseImpl(ImplVariant::no_unbind);
    ASSERT_EQ(CallExport(Library, "SQLGetCountDatabaseNames", {1}), 0u);
    TakeLog();
    Os.LogLocks = true;
    for (int call = 0; call < 2; ++call)
        EXPECT_EQ(CallExport(Library, row.Name, {0x5555AAAA}), 8005u);
    EXPECT_EQ(TakeLog(), "");
    EXPECT_TRUE(ModuleLoaded("dbimpl.dll"));
    EXPECT_EQ(CallExport(Library, "SQLGetCountDatabaseNames", {2}), 0u);
    EXPECT_EQ(TakeLog(), ImplLine(ExportNamed("SQLGetCountDatabaseNames"), {2}) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Functions, BindingUnbindMissing,
                         testing::Values(ExportNamed("SQLUnloadDBNames"), ExportNamed("DBUStop")),
                         [](const testing::TestParamInfo<ExportRow> &info) { return PrintName(info.param); });

// After an unbind the rule finds a component that lacks a function the
// first one had: that function answers 8005 and nothing reaches the freed
// module; the others reach the new one.
TEST_F(LibraryTest, BindingRebindToALesserComponentNeverReachesTheFreedOne)
{
    const ExportRow &host = ExportNamed("SQLGetHostbyDBName");
    std::vector<uint32_t> args = ArgumentsFor(host, 1);
    EXPECT_EQ(CallExport(Library, host.Name, args), 0u);
    EXPECT_EQ(CallExport(Library, "SQLUnloadDBNames", {0}), 0u);
    std::string first = ImplPath(ImplVariant::full);
    EXPECT_EQ(GetModuleHandleA(first.c_str()), nullptr);
    TakeLog();

    UseImpl(ImplVariant::no_host);
    for (int call = 0; call < 2; ++call)
        EXPECT_EQ(CallExport(Library, host.Name, ArgumentsFor(host, 2 + call)), 8005u);
    std::string log = TakeLog();
    EXPECT_EQ(CountPrefix(Lines(log), ImplCallPrefix("SQLGetHostbyDBName", 16)), 0u) << log;
    EXPECT_EQ(Count(Lines(log), LoadLibraryLine(ImplPath(ImplVariant::no_host))), 1u) << log;
    EXPECT_EQ(GetModuleHandleA(first.c_str()), nullptr);
    EXPECT_NE(GetModuleHandleA(ImplPath(ImplVariant::no_host).c_str()), nullptr);

    const ExportRow &rename = ExportNamed("SQLRenameDatabase");
    args = ArgumentsFor(rename, 4);
    FixtureState()->Impl.Result[rename.Index] = 0x00040003;
    EXPECT_EQ(CallExport(Library, rename.Name, args), 3u);
    EXPECT_EQ(TakeLog(), ImplLine(rename, args) + "\n");
}

}  // namespace
