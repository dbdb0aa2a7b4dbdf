// dbnames command lines run in order against one store, each with the
// exit code and the whole of the output a user sees.
#ifndef TESTS_SUPPORT_COMMAND_STEPS_H
#define TESTS_SUPPORT_COMMAND_STEPS_H

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

struct Outcome {
    DWORD Exit;
    std::string Out;
    std::string Err;
};

struct CommandStep {
    std::vector<std::string> Args;
    DWORD Exit;
    const char *Out;  // the whole of stdout, or null for "not checked here"
    const char *Err;  // the whole of stderr
};

// `run` starts dbnames with the arguments given and returns its Outcome.
template <size_t N, typename Run>
void ExpectSteps(const CommandStep (&steps)[N], Run run)
{
    for (const CommandStep &step : steps) {
        std::string shown;
        for (const std::string &a : step.Args)
            shown += " " + a;
        SCOPED_TRACE("dbnames" + shown);
        Outcome o = run(step.Args);
        EXPECT_EQ(o.Exit, step.Exit);
        if (step.Out != nullptr) {
            EXPECT_EQ(o.Out, step.Out);
        }
        EXPECT_EQ(o.Err, step.Err);
    }
}

#endif
