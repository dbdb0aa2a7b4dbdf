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
        UseServices(ServicesVariant::full);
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
inline std::vector<std::string> Writes(const std::string &log) { return Only(log, {CALLED(scmEventLogWriteTextV)}); }

#endif
