/*
 * Makes one call through the library and checks the result and the arguments logged by the
 * implementation double.
 */
#include "harness.h"

TEST_F(LibraryTest, FirstCallBindsAndForwards)
{
    FixtureState()->Impl.Result[5] = 0x12340007;
    auto names = Fn<Fn2>("SQLGetDatabaseNames");
    // Only the low 16 bits come back: 0x12340007 gives 7.
    EXPECT_EQ(names(0x11111111, 0x22222222), 7u);
    std::string log = TakeLog();
    EXPECT_NE(log.find(ImplCallLine("SQLGetDatabaseNames", 8, {0x11111111, 0x22222222})), std::string::npos) << log;
    printf("%s", log.c_str());
}
