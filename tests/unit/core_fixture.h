// Cases that drive the library's static core directly, for the operations
// no export reaches. The core is linked into the test program, so its OS
// calls go through the program's own import table, which is hooked here;
// its services calls reach the services double through the real glue.
#ifndef QARNITH_TEST_CORE_FIXTURE_H
#define QARNITH_TEST_CORE_FIXTURE_H

#include "harness.h"

#include "component.h"
#include "environment.h"
#include "glue.h"
#include "records.h"
#include "report.h"

class CoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        FixtureReset();
        Os = OsControl{};
        UseServices("full");
        HookOsCalls(GetModuleHandleA(nullptr));
        FixtureLogClear();
    }
    void TearDown() override
    {
        DropFixtureModules();
        FixtureLogClear();
    }
};

// The event-log writes the double received, as logged.
inline std::vector<std::string> Writes(const std::string &log) { return Only(log, {"scmEventLogWriteTextV("}); }

// How the double logs a write from ReportStatus.
inline std::string WriteLine(long handle, long eventLog, int type, const std::string &text)
{
    return "scmEventLogWriteTextV(" + std::to_string(handle) + ", " + std::to_string(eventLog) + ", " +
           std::to_string(type) + ", \"\", \"" + text + "\", 0, null, list)";
}

// How the hook logs a message box shown by the library.
inline std::string BoxLine(const std::string &text)
{
    return "MessageBoxA(null, \"" + text + "\", \"BootstrapLdr\", 0x2000)";
}

#endif
