// The services component as the library reaches it through its exports:
// loaded on the first call with the open-file box suppressed, its twenty
// functions looked up in order, its handles counted and the component freed
// after the last one, its failures answered without a crash.
#include "harness.h"

#include <string.h>

namespace {

class ServicesThroughExports : public LibraryTest {
protected:
    uint32_t GetNames() { return Fn<Fn2>("SQLGetDatabaseNames")(0, 0); }
    uint32_t Unload() { return Fn<Fn1>("SQLUnloadDBNames")(0); }
};

std::vector<std::string> ServicesLoads(const std::string &log) { return Only(log, {LoadLibraryPrefix(ServicesPath())}); }

TEST_F(ServicesThroughExports, TwentyLookupsInTableOrderWithTheOpenFileBoxSuppressed)
{
    SetErrorMode(SEM_FAILCRITICALERRORS);
    EXPECT_EQ(GetNames(), 0u);
    std::string log = TakeLog();
    std::vector<std::string> expected = {SetErrorModeLine(0x8000), LoadLibraryLine(ServicesPath()),
                                         SetErrorModeLine(0x0001)};
    for (const std::string &lookup : ServicesLookupLines())
        expected.push_back(lookup);
    // The first services call is forwarded only after the look-ups.
    expected.push_back(StartLine(-1));
    expected.push_back(SetErrorModeLine(0x8000));
    expected.push_back(LoadLibraryLine(ImplPath(ImplVariant::full)));
    expected.push_back(SetErrorModeLine(0x0001));
    EXPECT_EQ(Only(log, {CALLED(SetErrorMode), CALLED(LoadLibraryA), GetProcAddressPrefix("morvane.dll"),
                         StartLine(-1)}),
              expected)
        << log;
    EXPECT_EQ(GetErrorMode(), (UINT)SEM_FAILCRITICALERRORS);
}

TEST_F(ServicesThroughExports, NotLoadableAnswers8020AndEveryCallTriesAgain)
{
    UseServices(ServicesVariant::none);
    for (int call = 1; call <= 3; ++call) {
        SCOPED_TRACE(call);
        EXPECT_EQ(GetNames(), 8020u);
        std::string log = TakeLog();
        // Searched for the bootstrap's scmStart and once more for the write
        // of the bind's own failure report, found in no folder, so never
        // loaded; nothing reaches a services function.
        EXPECT_EQ(Only(log, {CALLED(LoadLibraryA)}), std::vector<std::string>{}) << log;
        EXPECT_EQ(Only(log, {SetErrorModeLine(LoadErrorMode)}).size(), 2u) << log;
        EXPECT_EQ(Only(log, {AnyServicesCall}), std::vector<std::string>{}) << log;
        EXPECT_EQ(Only(log, {AnyImplCall}), std::vector<std::string>{}) << log;
        EXPECT_FALSE(ModuleLoaded("morvane.dll"));
    }
    // The failed calls counted no handle: one bind and one unbind later the
    // last handle is back and the component is freed.
    UseServices(ServicesVariant::full);
    EXPECT_EQ(GetNames(), 0u);
    EXPECT_TRUE(ModuleLoaded("morvane.dll"));
    TakeLog();
    EXPECT_EQ(Unload(), 0u);
    std::string log = TakeLog();
    EXPECT_EQ(Only(log, {FreeLibraryLine("morvane.dll")}).size(), 1u) << log;
    EXPECT_FALSE(ModuleLoaded("morvane.dll"));
}

TEST_F(ServicesThroughExports, FreedAfterTheLastHandleAndLoadedAgainOnTheNextBind)
{
    EXPECT_EQ(GetNames(), 0u);
    TakeLog();
    EXPECT_EQ(Unload(), 0u);
    std::string log = TakeLog();
    // The interface's handle first, then the bootstrap's: the second is the last.
    EXPECT_EQ(Only(log, {CALLED(scmStop), CALLED(FreeLibrary)}),
              (std::vector<std::string>{StopLine(1002), FreeLibraryLine("dbimpl.dll"), StopLine(1001),
                                        FreeLibraryLine("morvane.dll")}))
        << log;
    EXPECT_FALSE(ModuleLoaded("morvane.dll"));

    EXPECT_EQ(GetNames(), 0u);
    log = TakeLog();
    EXPECT_EQ(ServicesLoads(log).size(), 1u) << log;
    EXPECT_EQ(Only(log, {GetProcAddressPrefix("morvane.dll")}).size(), 20u) << log;
    EXPECT_EQ(Only(log, {CALLED(scmStart)}).size(), 2u) << log;
}

TEST_F(ServicesThroughExports, FailedStartStillCountsSoTheComponentStaysLoaded)
{
    ServicesScript &script = FixtureState()->Services;
    script.FailOn[Fx_scmStart] = 1;
    script.FailStatus[Fx_scmStart] = 0x00071F49;
    EXPECT_EQ(GetNames(), 0x1F49u);
    EXPECT_EQ(GetNames(), 0u);
    TakeLog();
    EXPECT_EQ(Unload(), 0u);
    std::string log = TakeLog();
    EXPECT_EQ(Only(log, {CALLED(scmStop)}).size(), 2u) << log;
    EXPECT_EQ(Only(log, {FreeLibraryLine("morvane.dll")}), std::vector<std::string>{}) << log;
    EXPECT_TRUE(ModuleLoaded("morvane.dll"));
}

TEST_F(ServicesThroughExports, FailedStopKeepsTheComponentLoaded)
{
    EXPECT_EQ(GetNames(), 0u);
    ServicesScript &script = FixtureState()->Services;
    script.FailOn[Fx_scmStop] = 2;  // the bootstrap's
    script.FailStatus[Fx_scmStop] = 0x1F4A;
    TakeLog();
    EXPECT_EQ(Unload(), 0u);
    std::string log = TakeLog();
    EXPECT_EQ(Only(log, {FreeLibraryLine("morvane.dll")}), std::vector<std::string>{}) << log;
    EXPECT_TRUE(ModuleLoaded("morvane.dll"));
}

// A services function the component lacks: the load still succeeds and the
// reports made during it go out, or not, by where the writer stands.
TEST_F(ServicesThroughExports, MissingFunctionAfterTheWriterIsReportedUnderTheLoadsContext)
{
    UseServices(ServicesVariant::no_getlasterror);
    UseImpl(ImplVariant::no_host);
    EXPECT_EQ(GetNames(), 0u);
    std::string log = TakeLog();
    // During the load: handles -1 and 0, the services interface. After it:
    // the bootstrap's handles and the database-names interface.
    EXPECT_EQ(Only(log, {CALLED(scmEventLogWriteTextV)}),
              (std::vector<std::string>{
                  EventLogWriteLine(-1, 0, 1, std::string("ServicesIfc: Status: 8033: Could not import symbol: ") +
                                                  ServicesOmitted::no_getlasterror + "."),
                  EventLogWriteLine(1001, 7, 1, "DBNamesIfc: Status: 8033: Could not import symbol: "
                                                "_SQLGetHostbyDBName@16.")}))
        << log;
    EXPECT_EQ(Only(log, {ImplCallPrefix("SQLGetDatabaseNames", 8)}).size(), 1u) << log;
}

TEST_F(ServicesThroughExports, MissingWriterWritesNothingAndTheRestWorks)
{
    UseServices(ServicesVariant::no_writetext);
    UseImpl(ImplVariant::no_host);
    EXPECT_EQ(GetNames(), 0u);
    std::string log = TakeLog();
    EXPECT_EQ(Only(log, {CALLED(scmEventLogWriteV), CALLED(scmEventLogWriteTextV)}), std::vector<std::string>{}) << log;
    EXPECT_EQ(Only(log, {CALLED(scmStart), CALLED(scmEventLogInstall), CALLED(scmEventLogOpen)}).size(), 4u) << log;
    EXPECT_EQ(Only(log, {ImplCallPrefix("SQLGetDatabaseNames", 8)}).size(), 1u) << log;
    EXPECT_EQ(Fn<Fn4>("SQLGetHostbyDBName")(0, 0, 0, 0), 8005u);
}

// The path comes from the services component and can be of any length; its
// report is cut to the message buffer (or sized to it), never written past.
TEST_F(ServicesThroughExports, LongComponentPathIsReportedWithinItsBuffer)
{
    std::string path = "C:\\" + std::string(5000, 'p') + "\\dbimpl.dll";
    snprintf(FixtureState()->Services.Path, FixtureTextSize, "%s", path.c_str());
    Os.FailLoadMatch = "pppp";
    Os.FailLoadError = ERROR_FILENAME_EXCED_RANGE;
    EXPECT_EQ(GetNames(), 8020u);
    std::string log = TakeLog();
    std::string prefix = EventLogWritePrefix(1001, 7, 4);
    std::string message = "DBNamesIfc: OS Status: 206: Could not load component: " + path;
    std::vector<std::string> writes = Only(log, {prefix.c_str()});
    ASSERT_EQ(writes.size(), 1u) << log;
    std::string suffix = EventLogWriteSuffix();
    ASSERT_GE(writes[0].size(), prefix.size() + suffix.size() + 1027);
    std::string text = writes[0].substr(prefix.size(), writes[0].size() - prefix.size() - suffix.size());
    EXPECT_EQ(text, message.substr(0, text.size()));
    EXPECT_EQ(writes[0].substr(writes[0].size() - suffix.size()), suffix);
}

}  // namespace
