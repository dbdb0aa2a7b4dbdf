// The library's own message formatter: the directives the messages use, a
// missing string, the extremes of a 32-bit number, and the cut to the
// buffer, which never writes past it.
#include <climits>
#include <cstdarg>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "format.h"

namespace {

struct FormatCase {
    const char *Name;
    size_t Size;  // of the buffer
    std::string (*Run)(char *buffer, size_t size);
    const char *Expected;
};

const char Long[] = "DBNamesIfc";
// Null where the compiler cannot see it, as a caller's argument would be.
const char *volatile NoText = nullptr;

// The formatter over a list of arguments, as the report path calls it; not
// format-checked, so a case may pass what the compiler would refuse.
size_t FormatArgs(char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    size_t length = FormatTextV(buffer, size, format, args);
    va_end(args);
    return length;
}

const FormatCase Cases[] = {
    {"PlainText", 64, [](char *b, size_t n) { FormatArgs(b, n, "no directives"); return std::string(b); },
     "no directives"},
    {"Message", 64,
     [](char *b, size_t n) {
         FormatArgs(b, n, "%s: Status: %ld: Could not import symbol: %s.", Long, 8033L, "_DBUStop@4");
         return std::string(b);
     },
     "DBNamesIfc: Status: 8033: Could not import symbol: _DBUStop@4."},
    {"NullStringIsAnEmptyField", 64,
     [](char *b, size_t n) {
         FormatArgs(b, n, "[%s][%s]", NoText, "x");
         return std::string(b);
     },
     "[][x]"},
    {"Zero", 64, [](char *b, size_t n) { FormatArgs(b, n, "%ld", 0L); return std::string(b); }, "0"},
    {"MinusOne", 64, [](char *b, size_t n) { FormatArgs(b, n, "%ld", -1L); return std::string(b); }, "-1"},
    {"LongMin", 64, [](char *b, size_t n) { FormatArgs(b, n, "%ld", LONG_MIN); return std::string(b); },
     "-2147483648"},
    {"LongMax", 64, [](char *b, size_t n) { FormatArgs(b, n, "%ld", LONG_MAX); return std::string(b); },
     "2147483647"},
    {"SixteenBitStatus", 64, [](char *b, size_t n) { FormatArgs(b, n, "%ld", 65535L); return std::string(b); },
     "65535"},
    {"Percent", 64, [](char *b, size_t n) { FormatArgs(b, n, "100%% of %s", "it"); return std::string(b); },
     "100% of it"},
    {"OtherDirectivesAsTheyStand", 64,
     [](char *b, size_t n) { FormatArgs(b, n, "a %d b %", 5); return std::string(b); }, "a %d b %"},
    {"CutInText", 8, [](char *b, size_t n) { FormatArgs(b, n, "%s", "abcdefghijk"); return std::string(b); },
     "abcdefg"},
    {"CutInNumber", 4, [](char *b, size_t n) { FormatArgs(b, n, "%ld", -123456L); return std::string(b); },
     "-12"},
    {"CutInLiteral", 6,
     [](char *b, size_t n) { FormatArgs(b, n, "%s: Returning", "AB"); return std::string(b); }, "AB: R"},
    {"OneByteHoldsOnlyTheEnd", 1, [](char *b, size_t n) { FormatArgs(b, n, "%s", "abc"); return std::string(b); },
     ""},
    {"ExactFit", 4, [](char *b, size_t n) { FormatArgs(b, n, "%s", "abc"); return std::string(b); }, "abc"},
};

class Format : public testing::TestWithParam<FormatCase> {};

TEST_P(Format, WritesTheTextAndNothingPastTheBuffer)
{
    const FormatCase &c = GetParam();
    char area[96];
    memset(area, '#', sizeof area);
    char *buffer = area + 8;
    EXPECT_EQ(c.Run(buffer, c.Size), c.Expected);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(area[i], '#') << "written before the buffer at " << i;
    for (size_t i = 8 + c.Size; i < sizeof area; ++i)
        EXPECT_EQ(area[i], '#') << "written past the buffer at " << i - 8;
}

INSTANTIATE_TEST_SUITE_P(Cases, Format, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<FormatCase> &info) { return std::string(info.param.Name); });

TEST(FormatLength, IsTheNumberOfCharactersStored)
{
    char buffer[16];
    EXPECT_EQ(FormatArgs(buffer, sizeof buffer, "%s=%ld", "n", -42L), 5u);
    EXPECT_EQ(FormatArgs(buffer, 4, "%s=%ld", "n", -42L), 3u);
    EXPECT_EQ(FormatArgs(buffer, sizeof buffer, "%s", NoText), 0u);
}

}  // namespace
