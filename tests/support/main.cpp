// Test programs start here: as a child, run one scenario; otherwise the
// whole GoogleTest suite.
#include <string.h>

#include <gtest/gtest.h>

int RunChildScenario(const char *name);

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "--child") == 0)
        return RunChildScenario(argv[2]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
