// Process detach, as the loader does it at process exit: the probe was
// loaded first, so it is detached after the library and calls every
// export then. Nothing is freed or given back, the interface lock is
// deleted and never taken again, and every export answers 8022.
#include <string.h>

#include "binding_support.h"

namespace {

typedef void(__cdecl *WatchFn)(HMODULE);

const char LockNote[] = "interface lock ";

int DetachScenario(bool unbindFirst)
{
    HMODULE probe = LoadLibraryA("detach_probe.dll");
    if (probe == nullptr)
        return 2;
    UseServices(ServicesVariant::full);
    UseImpl(ImplVariant::full);
    HMODULE library = LoadLibraryUnderTest();
    if (library == nullptr)
        return 3;
    ((WatchFn)(void *)GetProcAddress(probe, "ProbeWatchAll"))(library);
    Os.LogLocks = true;
    // The bind's lock is the interface lock: note its address.
    if (CallExport(library, "SQLGetCountDatabaseNames", {1}) != 0)
        return 4;
    if (unbindFirst && CallExport(library, "SQLUnloadDBNames", {0}) != 0)
        return 5;
    LinesOf locks = Only(TakeLog(), {CALLED(EnterCriticalSection)});
    if (locks.empty())
        return 6;
    std::string section = locks[0].substr(strlen(CALLED(EnterCriticalSection)));
    FixtureLogFormat("%s%s", LockNote, section.c_str());
    return 0;  // the process ends with the library still loaded
}

CHILD_SCENARIO(detach_bound) { return DetachScenario(false); }
CHILD_SCENARIO(detach_unbound) { return DetachScenario(true); }

class BindingDetach : public testing::TestWithParam<const char *> {};

TEST_P(BindingDetach, NothingIsGivenBackAndEveryExportAnswersDetaching)
{
    ChildRun run = RunChild(GetParam());
    ASSERT_EQ(run.ExitCode, 0u) << run.Log;
    LinesOf lines = Lines(run.Log);
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines[0].compare(0, strlen(LockNote), LockNote), 0) << run.Log;
    std::string lock = lines[0].substr(strlen(LockNote));

    LinesOf answers = {DetachFirstLine(8022, 8022)};
    for (const ExportRow &row : Exports)
        answers.push_back(DetachAnswerLine(row.Name, 8022));
    EXPECT_EQ(Join(Only(run.Log, {DetachPrefix})), Join(answers));

    // Of the interface lock only its deletion, before the late calls; no
    // services call, no free, nothing forwarded. The runtime's own
    // sections may come and go.
    LinesOf ofLock;
    bool lateCalls = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (line.compare(0, strlen(DetachPrefix), DetachPrefix) == 0) {
            lateCalls = true;
        } else if (IsLockCall(line)) {
            if (line.find(lock) != std::string::npos) {
                ofLock.push_back(line);
                EXPECT_FALSE(lateCalls) << line << " after the late calls";
            }
        } else {
            ADD_FAILURE() << "at detach: " << line;
        }
    }
    EXPECT_EQ(Join(ofLock), CALLED(DeleteCriticalSection) + lock + "\n");
}

INSTANTIATE_TEST_SUITE_P(States, BindingDetach, testing::Values("detach_bound", "detach_unbound"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

}  // namespace
