// Bad input from the peers: platform values, paths and statuses that the
// services component hands back, generated from a fixed seed. Lengths run
// from 0 to 64 KiB over every non-NUL byte value, with '%' signs and format
// directives mixed in. Nothing may crash or write past a buffer; every
// message fits its 1,028-byte buffer and shows each '%' as it came; the
// statuses are those of the rules. The same source runs against the
// hardened build, where an overflow aborts the process.
#include "harness.h"

#include <random>
#include <stdio.h>
#include <string.h>

namespace {

const size_t MessageLimit = 1027;  // characters that fit the buffer beside its NUL
const size_t MaxInput = 64 * 1024;
const char *const Rule = BindingRule;

const char *const Directives[] = {"%s", "%n", "%ld", "%x", "%%", "%999999d", "%.*s", "%p",
                                  "%-1024s", "%c", "%hn", "%1$s", "%", "%%%", "%08lx"};

// A string of exactly `length` non-NUL bytes.
std::string Generate(std::mt19937 &random, size_t length)
{
    std::string text;
    text.reserve(length + 16);
    while (text.size() < length) {
        if (random() % 4 == 0)
            text += Directives[random() % (sizeof Directives / sizeof Directives[0])];
        else
            text += (char)(1 + random() % 255);
    }
    text.resize(length);
    return text;
}

// Every byte value from 1 to 255, each next to a '%'.
std::string EveryByte()
{
    std::string text;
    for (int b = 1; b < 256; ++b) {
        text += '%';
        text += (char)b;
    }
    return text;
}

// Lengths worth trying: the ends, the sizes around the buffer, and random.
std::vector<size_t> Lengths(std::mt19937 &random, size_t prefix)
{
    std::vector<size_t> lengths = {0, 1, 2, 3, 15, 16, 255, 256, 1023, 1024, 1027, 1028, 1029, 4096,
                                   MaxInput - 1, MaxInput};
    for (size_t n : {MessageLimit - prefix - 1, MessageLimit - prefix, MessageLimit - prefix + 1})
        lengths.push_back(n);
    for (int i = 0; i < 48; ++i)
        lengths.push_back(random() % (MaxInput + 1));
    for (int i = 0; i < 32; ++i)
        lengths.push_back(random() % 2048);
    return lengths;
}

bool Contains(const std::string &log, const std::string &what) { return log.find(what) != std::string::npos; }

// The nth string handed back (from 1) was exactly `text`.
bool HandedBack(const std::string &log, int nth, const std::string &text)
{
    const std::string call = CALLED(scmFreeASCIIZ);
    size_t at = std::string::npos;
    for (int i = 0; i < nth; ++i) {
        at = log.find(call, at == std::string::npos ? 0 : at + 1);
        if (at == std::string::npos)
            return false;
    }
    at += call.size();
    if (log[at] == '-')
        ++at;
    while (at < log.size() && log[at] >= '0' && log[at] <= '9')
        ++at;
    const std::string rest = ", \"" + text + "\")\n";
    return log.compare(at, rest.size(), rest) == 0;
}

size_t Count(const std::string &log, const std::string &what)
{
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
        ++n;
    return n;
}

// What went in, for a failure message: its length and a printable start.
std::string Describe(const std::string &input)
{
    std::string shown;
    for (size_t i = 0; i < input.size() && i < 48; ++i) {
        unsigned char c = (unsigned char)input[i];
        char part[8];
        snprintf(part, sizeof part, c >= 32 && c < 127 ? "%c" : "\\x%02x", c);
        shown += part;
    }
    return "length " + std::to_string(input.size()) + ": " + shown;
}

class BadInput : public LibraryTest {
protected:
    void SetUp() override
    {
        SetEnvironmentVariableA("TSLY_DISP_LOAD_ERRS", "DBN");
        LibraryTest::SetUp();
        // The build under test is the one beside this program: the ordinary
        // one, or the hardened one in its own folder.
        char library[MAX_PATH], program[MAX_PATH];
        GetModuleFileNameA(Library, library, sizeof library);
        GetModuleFileNameA(nullptr, program, sizeof program);
        *strrchr(library, '\\') = '\0';
        *strrchr(program, '\\') = '\0';
        ASSERT_STRCASEEQ(library, program);
        Version = Fn<Fn5>("DBUGetVersion");
        Unload = Fn<Fn1>("SQLUnloadDBNames");
        FixtureState()->Impl.Result[13] = 0x600D0013;
    }

    // The report was written with its event type and shown, whole.
    void ExpectReport(const std::string &log, int type, const std::string &message)
    {
        EXPECT_LE(message.size(), MessageLimit);
        EXPECT_TRUE(HasEventLogWrite(log, type, message)) << "not written: " << message.substr(0, 200);
        std::string box = MessageBoxLine(message) + "\n";
        EXPECT_TRUE(Contains(log, box)) << "not shown: " << message.substr(0, 200);
    }

    void ExpectBindFailure(const std::string &log, uint32_t status)
    {
        std::string low = std::to_string(status & 0xFFFF);
        ExpectReport(log, 4, "DBNamesIfc: Status: " + low + ": Could not locate component using Binding Rule: " + Rule);
        ExpectReport(log, 1, "DBNamesIfc: Returning Status: " + low);
        EXPECT_EQ(Count(log, CALLED(scmEventLogWriteTextV)), 2u);
        EXPECT_EQ(Count(log, CALLED(MessageBoxA)), 2u);
    }

    Fn5 Version = nullptr;
    Fn1 Unload = nullptr;
};

// Paths: passed to the loader unchanged, shown in the load failure's
// message as they are (cut to the buffer), then handed back.
TEST_F(BadInput, PathsReachTheMessageLiterallyAndFitTheBuffer)
{
    std::mt19937 random(0xBAD0001);
    ServicesScript &s = FixtureState()->Services;
    // A failed bind keeps the services component loaded; after this one
    // every load the hooks see is the implementation's, and all of them fail.
    s.FailOn[Fx_scmStart] = 1;
    s.FailStatus[Fx_scmStart] = 0x1234;
    EXPECT_EQ(Version(1, 2, 3, 4, 5), 0x1234u);
    TakeLog();
    Os.FailLoadMatch = "";

    const std::string prefixHead = "DBNamesIfc: OS Status: ";
    const std::string prefixTail = ": Could not load component: ";
    std::vector<std::string> inputs = {EveryByte()};
    for (size_t n : Lengths(random, prefixHead.size() + 3 + prefixTail.size()))
        inputs.push_back(Generate(random, n));

    const DWORD errors[] = {2, 126, 193, 0x80070057, 0xFFFFFFFF};
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string &path = inputs[i];
        SCOPED_TRACE(Describe(path));
        DWORD error = i % 2 == 0 ? errors[i / 2 % 5] : (DWORD)random();
        Os.FailLoadError = error;
        memcpy(s.Path, path.c_str(), path.size() + 1);

        EXPECT_EQ(Version(1, 2, 3, 4, 5), 8020u);
        std::string log = TakeLog();
        EXPECT_TRUE(Contains(log, LoadLibraryLine(path) + "\n")) << "path not passed whole";
        std::string full = prefixHead + std::to_string((long)(int32_t)error) + prefixTail + path;
        ExpectReport(log, 4, full.substr(0, MessageLimit));
        ExpectReport(log, 1, "DBNamesIfc: Returning Status: 8020");
        EXPECT_EQ(Count(log, CALLED(scmEventLogWriteTextV)), 2u);
        EXPECT_EQ(Count(log, CALLED(MessageBoxA)), 2u);
        // The platform value first, then the path.
        EXPECT_TRUE(HandedBack(log, 2, path)) << "path not handed back unchanged";
        EXPECT_EQ(s.Outstanding, 0);
        EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
        if (HasFailure())
            break;  // one input's record is enough to read
    }
}

// Platform values and the statuses that come with them: folded in place
// within the string's own length and handed back; the bind goes on, or
// fails with the status the value calls for.
TEST_F(BadInput, PlatformValuesAndStatusesGiveTheRightOutcome)
{
    std::mt19937 random(0xBAD0002);
    ServicesScript &s = FixtureState()->Services;
    const char *const codes[] = {"w3", "W3", "o3", "O3", "w1", "W1", "w2", "W2"};

    std::vector<std::string> inputs = {EveryByte()};
    for (size_t n : Lengths(random, 0)) {
        switch (random() % 4) {
        case 0:  // a known code, in either letter case
            inputs.push_back(codes[random() % 8]);
            break;
        case 1:  // a known code with more after it
            inputs.push_back(codes[random() % 8] + Generate(random, 1 + n % 8));
            break;
        default:
            inputs.push_back(Generate(random, n));
        }
    }

    for (const std::string &value : inputs) {
        SCOPED_TRACE(Describe(value));
        memcpy(s.Platform, value.c_str(), value.size() + 1);
        // A third of the queries answer with a status of their own.
        uint32_t status = 0;
        if (random() % 3 == 0) {
            const uint32_t kinds[] = {0x00001F5B, 0x00091F5B, 0x00070000, (uint32_t)random(),
                                      (uint32_t)random() & 0xFFFF};
            status = kinds[random() % 5];
            s.FailOn[Fx_scmVerQueryValue] = s.Calls[Fx_scmVerQueryValue] + 1;
            s.FailStatus[Fx_scmVerQueryValue] = status;
        }
        std::string folded = value;
        for (char &c : folded) {
            if (c >= 'a' && c <= 'z')
                c = (char)(c - 'a' + 'A');
        }

        uint32_t low = status & 0xFFFF;
        bool handedOut = low == 0;
        uint32_t expected = status;  // a failed query, passed on whole
        if (low == 8027)
            expected = 0;  // no platform: accepted
        else if (handedOut)
            expected = folded == "W3" ? 0 : (folded == "W1" || folded == "W2" || folded == "O3") ? 8004 : 8031;

        uint32_t result = Version(1, 2, 3, 4, 5);
        std::string log = TakeLog();
        if (handedOut) {
            EXPECT_TRUE(HandedBack(log, 1, folded)) << "value not handed back folded and whole";
        }
        if (expected == 0) {
            EXPECT_EQ(result, 0x600D0013u);
            EXPECT_EQ(Count(log, CALLED(scmEventLogWriteTextV)), 0u);
            EXPECT_EQ(Unload(0), 0u);
            TakeLog();
        } else {
            EXPECT_EQ(result, expected);
            ExpectBindFailure(log, expected);
        }
        EXPECT_EQ(s.Outstanding, 0);
        EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
        s.FailOn[Fx_scmVerQueryValue] = 0;
        if (HasFailure())
            break;
    }
}

}  // namespace
