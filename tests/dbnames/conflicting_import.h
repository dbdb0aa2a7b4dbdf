// The import every kind of store must refuse whole: the store holds
// Payroll and hr, the file four names, two of them those in another letter
// case. What dbnames prints, leaves and logs is the same whatever keeps
// the names.
#ifndef TESTS_DBNAMES_CONFLICTING_IMPORT_H
#define TESTS_DBNAMES_CONFLICTING_IMPORT_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_steps.h"
#include "test_files.h"

// `run` starts dbnames against the store; `snapshot` reads all the store
// holds; `shown` is the store as dbnames names it; `log` the event log.
template <typename Run, typename Snapshot>
void ExpectConflictingImportRefused(Run run, Snapshot snapshot, const std::string &shown, const fs::path &file,
                                    const fs::path &log)
{
    ASSERT_EQ(run({"add", "Payroll"}).Exit, 0u);
    ASSERT_EQ(run({"add", "hr", "--remote"}).Exit, 0u);
    const std::string before = snapshot();
    WriteFile(file, "# dbnames store 1\nalpha\tlocal\th\t\nHR\tlocal\th\t\nPAYROLL\tremote\th\t\nzeta\tlocal\th\t\n# end 4\n");
    Outcome o = run({"import", file.string()});
    EXPECT_EQ(o.Exit, 1u);
    EXPECT_EQ(o.Out, "");
    EXPECT_EQ(o.Err, "dbnames import: 8203 StatusDbnNameExists: a database name of that name exists already\n"
                     "dbnames: 2 names of " + file.string() + " are in the store already, so none was imported:\n"
                     "dbnames: in the store already: HR\ndbnames: in the store already: PAYROLL\n");
    EXPECT_TRUE(snapshot() == before) << "a refused import changed the store";
    EXPECT_EQ(run({"list"}).Out, "Payroll\n");
    // Logged as the component logs a change it refused.
    const std::string logged = ReadFile(log);
    EXPECT_NE(logged.find(" DBNames error pid="), std::string::npos) << logged;
    EXPECT_NE(logged.find(": import of 4 names from " + file.string() +
                          " failed: 8203 StatusDbnNameExists (2 of them in the store already); store " + shown),
              std::string::npos)
        << logged;
}

#endif
