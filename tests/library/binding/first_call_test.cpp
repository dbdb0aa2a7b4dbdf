// The first call of any export binds in the documented order; bound calls
// forward every argument and result at its width, with no bind and no lock.
#include <string.h>

#include "binding_support.h"

namespace {

class BindingFirstCall : public LibraryTest, public testing::WithParamInterface<ExportRow> {};

// The whole record of a first call: services loaded and resolved, the
// bootstrap, the interface's handle, the rule's platform and file, the
// load, fifteen decorated look-ups, all under the lock; then the forward.
TEST_P(BindingFirstCall, BindsInOrderThenForwards)
{
    const ExportRow &row = GetParam();
    Os.LogLocks = true;
    UINT mode = GetErrorMode();
    FixtureState()->Impl.Result[row.Index] = 0xA5C30000u | (0x0F00u + row.Index);
    std::vector<uint32_t> args = ArgumentsFor(row, 3);

    uint32_t result = CallExport(Library, row.Name, args);

    std::string path = ImplPath(ImplVariant::full);
    std::vector<std::string> want = std::vector<std::string>{LockEntered} + ServicesLoadSequence(mode) +
                                    std::vector<std::string>{
                                        StartLine(-1),
                                        EventLogInstallLine(1001),
                                        EventLogOpenLine(1001),
                                        StartLine(-2),
                                        VerQueryValueLine(1001, BindingRule, "platform"),
                                        FreeTextLine(1001, "W3"),
                                        LocateFileLine(1001, BindingRule),
                                    } +
                                    ImplLoadSequence(path, mode) + std::vector<std::string>{FreeTextLine(1001, path)} +
                                    DecoratedLookups() +
                                    std::vector<std::string>{LockLeft, ImplLine(row, args)};
    uint32_t expected = AtWidth(row, FixtureState()->Impl.Result[row.Index]);
    if (row.Unbinds) {
        // Its own unbind follows the forward: the interface's handle first,
        // the component, then the bootstrap, which frees the services.
        want = want + std::vector<std::string>{LockEntered, StopLine(1002), FreeLibraryLine("dbimpl.dll"),
                                               EventLogCloseLine(1001, 7), StopLine(1001),
                                               FreeLibraryLine("morvane.dll"), LockLeft};
        if (row.Width == Sql)
            expected = 0;  // the unbind's status, not the implementation's
    }
    EXPECT_EQ(result, expected);
    EXPECT_EQ(Join(Plain(TakeLog())), Join(want));
    EXPECT_EQ(FixtureState()->Services.Outstanding, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryExport, BindingFirstCall, testing::ValuesIn(Exports),
                         [](const testing::TestParamInfo<ExportRow> &info) { return PrintName(info.param); });

class BindingBound : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        ASSERT_EQ(CallExport(Library, "SQLGetCountDatabaseNames", {0x1234}), 0u);
        ASSERT_TRUE(ModuleLoaded("dbimpl.dll"));
        TakeLog();
    }
};

// Once bound, a call reaches the implementation alone: the uint16 slots
// with their upper halves cleared, every other slot whole, SQL results cut
// to their low 16 bits, DBU results whole. No lock, no services call.
TEST_F(BindingBound, ForwardsEveryArgumentAndResultAtItsWidthWithoutLockOrBind)
{
    Os.LogLocks = true;
    std::vector<std::string> want;
    for (const ExportRow &row : Exports) {
        if (row.Unbinds)
            continue;
        for (uint32_t result : {0xFFFF8001u - row.Index, 0x00010000u, (uint32_t)row.Index * 0x01010101u}) {
            SCOPED_TRACE(Format("%s returning 0x%08lx", row.Name, (unsigned long)result));
            FixtureState()->Impl.Result[row.Index] = result;
            std::vector<uint32_t> args = ArgumentsFor(row, result & 0x7F);
            EXPECT_EQ(CallExport(Library, row.Name, args), AtWidth(row, result));
            want.push_back(ImplLine(row, args));
        }
    }
    EXPECT_EQ(Join(Plain(TakeLog())), Join(want));
}

// The four names and four ordinals of an entry point are one address, and
// no two entry points share one.
TEST_F(BindingBound, FourNamesAndOrdinalsOfAnEntryPointReachOneAddress)
{
    std::vector<std::pair<std::string, int>> points = {{"DLLMain", 12}};
    for (const ExportRow &row : Exports)
        points.push_back({row.Name, row.Args * 4});
    std::vector<FARPROC> seen;
    for (size_t k = 1; k <= points.size(); ++k) {
        const std::string &name = points[k - 1].first;
        std::string bytes = std::to_string(points[k - 1].second);
        FARPROC address = GetProcAddress(Library, ("_" + name + "@" + bytes).c_str());
        ASSERT_NE(address, nullptr) << name;
        for (const std::string &alias : {"_" + name, name, name + "@" + bytes})
            EXPECT_EQ(GetProcAddress(Library, alias.c_str()), address) << alias;
        for (size_t ordinal : {k, 16 + k, 32 + k, 48 + k})
            EXPECT_EQ(GetProcAddress(Library, MAKEINTRESOURCEA(ordinal)), address) << name << " #" << ordinal;
        for (FARPROC other : seen)
            EXPECT_NE(other, address) << name << " shares an address with an earlier entry point";
        seen.push_back(address);
    }
    EXPECT_EQ(GetProcAddress(Library, MAKEINTRESOURCEA(65)), nullptr);
}

// The exported entry routine answers 1 for the thread reasons and for an
// unknown one, and leaves the binding as it was.
TEST_F(BindingBound, EntryRoutineThreadAndUnknownReasonsChangeNothing)
{
    typedef uint32_t(__stdcall * EntryFn)(HMODULE, uint32_t, void *);
    EntryFn entry = Fn<EntryFn>("DLLMain");
    Os.LogLocks = true;
    for (uint32_t reason : {2u, 3u, 7u, 0xFFFFFFFFu})
        EXPECT_EQ(entry(Library, reason, nullptr), 1u) << reason;
    EXPECT_EQ(TakeLog(), "");
    const ExportRow &names = ExportNamed("SQLGetDatabaseNames");
    std::vector<uint32_t> args = ArgumentsFor(names, 9);
    EXPECT_EQ(CallExport(Library, names.Name, args), 0u);
    EXPECT_EQ(TakeLog(), ImplLine(names, args) + "\n");
}

// The rule's platform in any letter case, or no platform at all, is this
// one: the file is located and loaded.
struct AcceptedPlatform {
    const char *Name;
    const char *Value;  // nullptr: the rule has no platform value (8027)
    const char *HandedBack;
};

void PrintTo(const AcceptedPlatform &c, std::ostream *os) { *os << c.Name; }

class BindingPlatformAccepted : public LibraryTest, public testing::WithParamInterface<AcceptedPlatform> {};

TEST_P(BindingPlatformAccepted, LocatesAndLoads)
{
    const AcceptedPlatform &c = GetParam();
    ServicesScript &s = FixtureState()->Services;
    if (c.Value == nullptr) {
        s.FailOn[Fx_scmVerQueryValue] = 1;
        s.FailStatus[Fx_scmVerQueryValue] = 8027;
    } else {
        strcpy(s.Platform, c.Value);
    }
    FixtureState()->Impl.Result[2] = 0x00050000;
    EXPECT_EQ(CallExport(Library, "SQLGetCountDatabaseNames", {77}), 0u);
    std::string log = TakeLog();
    std::vector<std::string> freed;
    if (c.HandedBack != nullptr)
        freed.push_back(FreeTextLine(1001, c.HandedBack));
    freed.push_back(FreeTextLine(1001, ImplPath(ImplVariant::full)));
    EXPECT_EQ(Join(Only(log, {CALLED(scmFreeASCIIZ)})), Join(freed));
    const ExportRow &count = ExportNamed("SQLGetCountDatabaseNames");
    EXPECT_EQ(Join(Only(log, {CALLED(scmEventLogWriteTextV), ImplCallPrefix(count.Name, count.Args * 4)})),
              ImplLine(count, {77}) + "\n");
    EXPECT_EQ(s.Outstanding, 0);
}

INSTANTIATE_TEST_SUITE_P(Values, BindingPlatformAccepted,
                         testing::Values(AcceptedPlatform{"LowerCase", "w3", "W3"},
                                         AcceptedPlatform{"UpperCase", "W3", "W3"},
                                         AcceptedPlatform{"NoValue", nullptr, nullptr}),
                         [](const testing::TestParamInfo<AcceptedPlatform> &info) { return info.param.Name; });

}  // namespace
