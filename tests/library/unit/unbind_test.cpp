// The unbinder called with nothing bound: through the exports only a race
// of two unbinding calls gets here.
#include "core_fixture.h"

#include "binding.h"

namespace {

class Unbind : public CoreTest {};

TEST_F(Unbind, NothingLoadedUnbindsTheStateAndCallsNothingElse)
{
    DLLMain(nullptr, DLL_PROCESS_ATTACH, nullptr);  // the interface lock, as at attach
    // A state other than 0 beforehand, so that its reset shows.
    InterfaceState.store(StateBound);
    ASSERT_EQ(DBNamesComponent.Kind, KindNotLoaded);
    TakeLog();

    Os.LogLocks = true;
    Status status = UnbindInterface(&DBNamesComponent);
    Os.LogLocks = false;

    EXPECT_EQ(status, 0u);
    EXPECT_EQ(InterfaceState.load(), StateUnbound);
    // The lock taken and left, and nothing else: no services call, no free.
    std::vector<std::string> lines = Lines(TakeLog());
    ASSERT_EQ(lines.size(), 2u) << Join(lines);
    const std::string enter = CALLED(EnterCriticalSection), leave = CALLED(LeaveCriticalSection);
    ASSERT_EQ(lines[0].compare(0, enter.size(), enter), 0) << lines[0];
    ASSERT_EQ(lines[1].compare(0, leave.size(), leave), 0) << lines[1];
    EXPECT_EQ(lines[0].substr(enter.size()), lines[1].substr(leave.size()));
    EXPECT_EQ(DBNamesComponent.Kind, KindNotLoaded);
    EXPECT_EQ(DBNamesComponent.Module, nullptr);
    EXPECT_EQ(InterfaceHandle, -2);
}

}  // namespace
