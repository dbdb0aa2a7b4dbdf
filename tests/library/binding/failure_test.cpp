// Every way a bind can fail: the status at the caller's width, the reports
// with their event types and texts (each also shown, since the variable
// asks for both short codes), nothing given back, the interface left
// unbound so that the next call binds again from the bootstrap.
#include <stdlib.h>
#include <string.h>

#include <functional>

#include "binding_support.h"

namespace {


// The kinds of line a failure is judged by: loads and frees, hand-backs,
// reports and boxes.
const std::initializer_list<std::string> Watched = {CALLED(LoadLibraryA),          CALLED(FreeLibrary), CALLED(scmStop),
                                                     CALLED(scmEventLogClose),      CALLED(scmFreeASCIIZ),
                                                     CALLED(scmEventLogWriteTextV), CALLED(MessageBoxA)};

LinesOf Report(int32_t handle, int32_t eventLog, int type, const std::string &text)
{
    return {EventLogWriteLine(handle, eventLog, type, text), MessageBoxLine(text)};
}

LinesOf BindFailed(int32_t handle, int32_t eventLog, uint32_t status)
{
    return Report(handle, eventLog, 1, ReturningMessage("DBNamesIfc", status));
}

// What LoadLibraryA itself answers for a path, from the test's side.
DWORD RealLoadError(const std::string &path)
{
    HMODULE m = LoadLibraryA(path.c_str());
    if (m != nullptr) {
        FreeLibrary(m);
        ADD_FAILURE() << path << " loads";
        return 0;
    }
    return GetLastError();
}

// A file that exists but is no library; removed when the process ends.
std::string NotALibrary()
{
    static std::string path;
    if (path.empty()) {
        char name[MAX_PATH];
        GetTempFileNameA(FixturePath("bin").c_str(), "nal", 0, name);
        path = name;
        HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written;
        WriteFile(file, "not a library\r\n", 15, &written, nullptr);
        CloseHandle(file);
        atexit([] { DeleteFileA(path.c_str()); });
    }
    return path;
}

void SetPath(const std::string &path) { snprintf(FixtureState()->Services.Path, FixtureTextSize, "%s", path.c_str()); }

void SetPlatform(const std::string &value)
{
    snprintf(FixtureState()->Services.Platform, FixtureTextSize, "%s", value.c_str());
}

// Makes the next call of a services function fail with `status`.
std::function<void()> FailNext(FixtureService id, uint32_t status, unsigned nth = 1)
{
    return [=] {
        ServicesScript &s = FixtureState()->Services;
        s.FailOn[id] = s.Calls[id] + nth;
        s.FailStatus[id] = status;
    };
}

std::function<void()> Succeed(FixtureService id)
{
    return [=] { FixtureState()->Services.FailOn[id] = 0; };
}

struct FailureCase {
    const char *Name;
    std::function<void()> Arm;  // before each failing attempt
    std::function<void()> Disarm;
    uint32_t Status;           // all 32 bits, as a DBU function hands it back
    bool ServicesStayLoaded;
    // The watched lines of one attempt whose bootstrap handle is `handle`.
    std::function<LinesOf(int32_t handle)> Expected;
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.Name; }

FailureCase Platform(const char *name, const std::string &value, const std::string &upper, uint32_t status)
{
    return {name,
            [=] { SetPlatform(value); },
            [] { SetPlatform("w3"); },
            status,
            true,
            [=](int32_t h) {
                return LinesOf{FreeTextLine(h, upper)} + Report(h, 7, 4, LocateMessage(status)) + BindFailed(h, 7, status);
            }};
}

FailureCase LoadFails(const char *name, std::function<std::string()> path, std::function<DWORD()> error,
                      std::function<void()> extra = [] {}, std::function<void()> undo = [] {})
{
    return {name,
            [=] {
                SetPath(path());
                extra();
            },
            [=] {
                UseImpl(ImplVariant::full);
                undo();
            },
            8020,
            true,
            [=](int32_t h) {
                DWORD err = error();
                EXPECT_NE(err, 0u);
                return LinesOf{FreeTextLine(h, "W3"), LoadLibraryLine(path())} +
                       Report(h, 7, 4, LoadMessage("DBNamesIfc", err, path())) + LinesOf{FreeTextLine(h, path())} +
                       BindFailed(h, 7, 8020);
            }};
}

std::string Self() { return FixturePath("bin/qarnith.dll"); }
std::string Absent() { return FixturePath("impl/absent/dbimpl.dll"); }

const FailureCase Failures[] = {
    {"ServicesAbsent", [] { UseServices(ServicesVariant::none); }, [] { UseServices(ServicesVariant::full); }, 8020, false,
     [](int32_t) {
         // Each services call searches again; found in no folder, it loads
         // nothing and fails as a load of the bare name would. Its reports
         // reach no event log, only the boxes. The binder's own report
         // tries once more.
         LinesOf attempt = {MessageBoxLine(LoadMessage("ServicesIfc", ERROR_MOD_NOT_FOUND, "morvane.dll")),
                            MessageBoxLine(ReturningMessage("ServicesIfc", 8020))};
         return attempt + attempt + LinesOf{MessageBoxLine(ReturningMessage("DBNamesIfc", 8020))};
     }},
    {"BootstrapStartFails", FailNext(Fx_scmStart, 0x4B1D2AF8), Succeed(Fx_scmStart), 0x4B1D2AF8, true,
     [](int32_t) { return BindFailed(-1, 0, 0x4B1D2AF8); }},
    {"InterfaceStartFails", FailNext(Fx_scmStart, 0x00072001, 2), Succeed(Fx_scmStart), 0x00072001, true,
     [](int32_t h) { return BindFailed(h, 7, 0x00072001); }},
    {"PlatformQueryFails", FailNext(Fx_scmVerQueryValue, 0x00031F43), Succeed(Fx_scmVerQueryValue), 0x00031F43,
     true,
     [](int32_t h) { return Report(h, 7, 4, LocateMessage(0x1F43)) + BindFailed(h, 7, 0x1F43); }},
    Platform("PlatformW1", "W1", "W1", 8004),
    Platform("PlatformW2", "w2", "W2", 8004),
    Platform("PlatformO3", "o3", "O3", 8004),
    Platform("PlatformW3Blank", "w3 ", "W3 ", 8031),
    Platform("PlatformW3ThirdLetter", "w3x", "W3X", 8031),
    Platform("PlatformEmpty", "", "", 8031),
    Platform("PlatformNonAsciiKept", "w3\xe4\xfc", "W3\xe4\xfc", 8031),
    Platform("PlatformW1ThenW3", "w1w3", "W1W3", 8031),
    Platform("PlatformLong", std::string(60000, 'w'), std::string(60000, 'W'), 8031),
    Platform("PlatformW3ThenLongBlanks", "w3" + std::string(5000, ' '), "W3" + std::string(5000, ' '), 8031),
    {"LocateFails", FailNext(Fx_scmModLocateFile, 0x80001F4A), Succeed(Fx_scmModLocateFile), 0x80001F4A, true,
     [](int32_t h) {
         return LinesOf{FreeTextLine(h, "W3")} + Report(h, 7, 4, LocateMessage(0x1F4A)) + BindFailed(h, 7, 0x1F4A);
     }},
    LoadFails("LoadFailsNoSuchFile", Absent, [] { return RealLoadError(Absent()); }),
    LoadFails("LoadFailsNotALibrary", NotALibrary, [] { return RealLoadError(NotALibrary()); }),
    LoadFails(
        "LoadFailsWithScriptedError", [] { return ImplPath(ImplVariant::full); }, [] { return DWORD(20015); },
        [] {
            Os.FailLoadMatch = "dbimpl";
            Os.FailLoadError = 20015;
        },
        [] { Os.FailLoadMatch = nullptr; }),
    {"RuleNamesTheLibraryItself", [] { SetPath(Self()); }, [] { UseImpl(ImplVariant::full); }, 8020, true,
     [](int32_t h) {
         // The load hands back our own module: that reference goes at once.
         return LinesOf{FreeTextLine(h, "W3"), LoadLibraryLine(Self()), FreeLibraryLine("qarnith.dll")} +
                Report(h, 7, 4,
                       LoadMessage("DBNamesIfc", 0, Self()) + ": the binding rule names the interface library itself") +
                LinesOf{FreeTextLine(h, Self())} + BindFailed(h, 7, 8020);
     }},
};

class BindingFailure : public LibraryTest, public testing::WithParamInterface<FailureCase> {
protected:
    void SetUp() override
    {
        // Read when the library is attached, so set before it is loaded.
        SetEnvironmentVariableA("TSLY_DISP_LOAD_ERRS", "dbn;aif");
        LibraryTest::SetUp();
    }
};

TEST_P(BindingFailure, ReportsLeavesUnboundAndBindsAgainFromTheBootstrap)
{
    const FailureCase &c = GetParam();
    ServicesScript &s = FixtureState()->Services;
    const ExportRow &sql = ExportNamed("SQLGetDatabaseNames");
    const ExportRow &dbu = ExportNamed("DBUGetVersion");
    FixtureState()->Impl.Result[sql.Index] = 0x00310032;
    FixtureState()->Impl.Result[dbu.Index] = 0x9ABC0001;

    // The SQL width first, then the DBU width; the second attempt shows
    // the first left nothing bound.
    for (const ExportRow *row : {&sql, &dbu}) {
        SCOPED_TRACE(row->Name);
        c.Arm();
        int32_t next = s.NextHandle;
        EXPECT_EQ(CallExport(Library, row->Name, ArgumentsFor(*row, 5)), AtWidth(*row, c.Status));
        std::string log = TakeLog();
        LinesOf want = c.Expected(next);
        if (row == &sql && c.ServicesStayLoaded)
            want.insert(want.begin(), ServicesLoad());  // the first services call of the process
        EXPECT_EQ(Join(Only(log, Watched)), Join(want));
        if (c.ServicesStayLoaded) {
            LinesOf starts = Only(log, {CALLED(scmStart)});
            ASSERT_FALSE(starts.empty());
            EXPECT_EQ(starts[0], StartLine(-1));
        }
        EXPECT_EQ(CountPrefix(Lines(log), AnyImplCall), 0u) << "forwarded after a failed bind:\n" << log;
        EXPECT_EQ(s.Outstanding, 0) << "a string was not handed back";
        EXPECT_EQ(ModuleLoaded("morvane.dll"), c.ServicesStayLoaded);
        EXPECT_FALSE(ModuleLoaded("dbimpl.dll"));
    }

    c.Disarm();
    std::vector<uint32_t> args = ArgumentsFor(dbu, 6);
    EXPECT_EQ(CallExport(Library, dbu.Name, args), 0x9ABC0001u);
    std::string log = TakeLog();
    LinesOf lines = Lines(log);
    EXPECT_EQ(Count(lines, StartLine(-1)), 1u) << log;
    EXPECT_EQ(Count(lines, LoadLibraryLine(ImplPath(ImplVariant::full))), 1u) << log;
    EXPECT_EQ(Join(Only(log, {CALLED(scmEventLogWriteTextV), CALLED(MessageBoxA)})), "");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), ImplLine(dbu, args));

    // Bound now: the next call is only forwarded.
    args = ArgumentsFor(sql, 7);
    EXPECT_EQ(CallExport(Library, sql.Name, args), 0x32u);
    EXPECT_EQ(TakeLog(), ImplLine(sql, args) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, BindingFailure, testing::ValuesIn(Failures),
                         [](const testing::TestParamInfo<FailureCase> &info) { return info.param.Name; });

// A failed bind gives back nothing it obtained: both handles stay held, so
// the services stay loaded; the next bind obtains new handles, and its
// unbind gives back only those, which leaves the services loaded still.
TEST_F(LibraryTest, BindingFailedBindKeepsItsHandlesAndTheNextObtainsNew)
{
    ServicesScript &s = FixtureState()->Services;
    s.FailOn[Fx_scmModLocateFile] = 1;
    s.FailStatus[Fx_scmModLocateFile] = 0x1F4A;
    EXPECT_EQ(CallExport(Library, "SQLGetCountDatabaseNames", {1}), 0x1F4Au);
    std::string log = TakeLog();
    EXPECT_EQ(Join(Only(log, {CALLED(scmStart), CALLED(scmStop), CALLED(scmEventLogClose), CALLED(FreeLibrary)})),
              Join({StartLine(-1), StartLine(-2)}));
    EXPECT_TRUE(ModuleLoaded("morvane.dll"));

    EXPECT_EQ(CallExport(Library, "SQLGetCountDatabaseNames", {2}), 0u);
    log = TakeLog();
    // The interface's cell still holds the handle the failed bind obtained.
    EXPECT_EQ(Join(Only(log, {CALLED(scmStart), CALLED(scmVerQueryValue), CALLED(LoadLibraryA)})),
              Join({StartLine(-1), StartLine(1002), VerQueryValueLine(1003, BindingRule, "platform"),
                    LoadLibraryLine(ImplPath(ImplVariant::full))}));

    EXPECT_EQ(CallExport(Library, "SQLUnloadDBNames", {3}), 0u);
    log = TakeLog();
    EXPECT_EQ(Join(Only(log, {CALLED(scmStop), CALLED(scmEventLogClose), CALLED(FreeLibrary)})),
              Join({StopLine(1004), FreeLibraryLine("dbimpl.dll"), EventLogCloseLine(1003, 7), StopLine(1003)}));
    EXPECT_TRUE(ModuleLoaded("morvane.dll"));
    EXPECT_FALSE(ModuleLoaded("dbimpl.dll"));
}

}  // namespace
