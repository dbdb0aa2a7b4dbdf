// Locating a component where no bind leads: a record that already holds a
// module, and a locate before any bootstrap was started.
#include "core_fixture.h"

#include "locate.h"

namespace {

const char Rule[] = "lib:///unit*.dll;platform=w3;type=UNI";

class Locate : public CoreTest {};

// The module is taken as it is: nothing is asked, loaded or reported, and
// neither the missing bootstrap nor the record's kind is looked at.
TEST_F(Locate, RecordHoldingAModuleIsLeftAloneEvenWithoutBootstrap)
{
    ASSERT_EQ(BootstrapActive, 0);
    HMODULE held = GetModuleHandleA(nullptr);
    ComponentRecord record = {KindNotLoaded, held};

    EXPECT_EQ(LocateAndLoadComponent(&record, Rule), 0u);
    EXPECT_EQ(Lines(TakeLog()), std::vector<std::string>{});
    EXPECT_EQ(record.Kind, KindNotLoaded);
    EXPECT_EQ(record.Module, (ModuleHandle)held);
}

// With no bootstrap there is no handle to ask the services with: 65535,
// reported once under the idle context, and the rule is never queried.
TEST_F(Locate, BeforeAnyBootstrapIs65535ReportedWithTheRule)
{
    ASSERT_EQ(BootstrapActive, 0);
    ComponentRecord record = {KindNotLoaded, nullptr};

    EXPECT_EQ(LocateAndLoadComponent(&record, Rule), 65535u);
    std::string log = TakeLog();
    EXPECT_EQ(Only(log, {AnyServicesCall}),
              std::vector<std::string>{EventLogWriteLine(
                  -1, 0, 4, std::string(": Status: 65535: Could not locate component using Binding Rule: ") + Rule)})
        << log;
    // The write loads the services; nothing else is loaded.
    EXPECT_EQ(Only(log, {CALLED(LoadLibraryA)}), Only(log, {LoadLibraryPrefix(ServicesPath())})) << log;
    EXPECT_EQ(Only(log, {CALLED(LoadLibraryA)}).size(), 1u) << log;
    EXPECT_EQ(record.Kind, KindNotLoaded);
    EXPECT_EQ(record.Module, nullptr);
}

}  // namespace
