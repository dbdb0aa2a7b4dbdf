// morvane.dll's calls loaded into this program, as qarnith.dll loads it:
// the values a binding rule holds, handed out as copies; handles and
// strings misused; event logs opened, written and closed; eight processes
// writing one log at once.
#include <atomic>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app_folder.h"
#include "loaded_services.h"
#include "log_lines.h"
#include "morvane.h"

namespace {

const char *const Rule = BindingRule;
// A regular expression fragment for the time that opens a log line, such as
// 2026-05-01T12:00:00.123Z: the milliseconds are always three digits and the Z is required. It is
// a raw string, so its backslashes reach the regex as written.
const std::string Stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)";

// Each case with a folder of its own for its log and its processes' output.
class ServicesCalls : public AppFolder {};

// ---- rule values --------------------------------------------------------------

TEST_F(ServicesCalls, RuleValuesAreHandedOutAsCopies)
{
    // Declared before the function pointers taken from it: they point into the library, which its
    // destructor unloads when the test ends.
    LoadedServices scm;
    int32_t handle = -1;
    ASSERT_EQ(SCM(scm, scmStart)(&handle, 0), 0u);
    auto query = SCM(scm, scmVerQueryValue);
    auto release = SCM(scm, scmFreeASCIIZ);
    // A null Value marks a query that must fail. An empty one is an answer like the rest:
    // "platform=" gives status 0 and a string of length 0, which has to be released too.
    struct Case {
        const char *Rule;
        const char *Key;
        uint32_t Status;
        const char *Value;
    } cases[] = {
        {Rule, "platform", 0, "w3"},
        {Rule, "TYPE", 0, "DIF"},
        {Rule, "version", 0, "1.00..1.ff"},
        {Rule, "level", Morvane_StatusValueAbsent, nullptr},
        {"lib:///*.dll", "platform", Morvane_StatusValueAbsent, nullptr},
        {"lib:///*.dll;platform=", "platform", 0, ""},
        {"lib://host/*.dll;platform=w3", "platform", Morvane_StatusScmBadRule, nullptr},
        {"lib:///*.dll;platform=w3;platform=w1", "platform", Morvane_StatusScmBadRule, nullptr},
        {"", "platform", Morvane_StatusScmBadRule, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Rule) + " ? " + c.Key);
        // Starts as a pointer that is not null, so the null check below passes only if a failing
        // query writes null itself.
        char *value = (char *)1;
        EXPECT_EQ(query(handle, c.Rule, c.Key, &value), c.Status);
        if (c.Value == nullptr) {
            EXPECT_EQ(value, nullptr);
            continue;
        }
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, c.Value);
        // A copy: changing it in place, as qarnith.dll does, changes no later answer.
        if (value[0] != '\0')
            value[0] = '#';
        // Asked while the first copy is still held, so the two addresses have to differ; after a
        // release the same address could rightly come back.
        char *again = nullptr;
        ASSERT_EQ(query(handle, c.Rule, c.Key, &again), 0u);
        EXPECT_STREQ(again, c.Value);
        EXPECT_NE(again, value);
        EXPECT_EQ(release(handle, value), 0u);
        EXPECT_EQ(release(handle, again), 0u);
    }
    EXPECT_EQ(SCM(scm, scmStop)(&handle, 0), 0u);
}

// ---- handles ------------------------------------------------------------------

TEST_F(ServicesCalls, HandleMisuseIsRefusedWithoutHarm)
{
    LoadedServices scm;
    auto start = SCM(scm, scmStart);
    auto stop = SCM(scm, scmStop);

    // Handles issued on several threads at once are distinct and valid.
    const int threads = 8, each = 40;
    // One list for each thread, all made before the threads start, so each thread appends to its
    // own and no lock is needed.
    std::vector<std::vector<int32_t>> issued(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                int32_t h = -1;
                // A failed start adds nothing, so it shows later as a count below 320.
                if (start(&h, 0) == 0)
                    issued[t].push_back(h);
            }
        });
    }
    for (std::thread &w : workers)
        w.join();
    std::set<int32_t> distinct;
    for (const auto &list : issued)
        distinct.insert(list.begin(), list.end());
    // No handle is given back before all threads are joined, so 8 * 40 = 320 are out together. The
    // set folds duplicates, and a handle issued twice would leave 319 or fewer.
    EXPECT_EQ(distinct.size(), (size_t)(threads * each));
    EXPECT_EQ(distinct.count(0), 0u);
    EXPECT_EQ(distinct.count(-1), 0u);
    for (int32_t h : distinct) {
        int32_t cell = h;
        EXPECT_EQ(stop(&cell, 0), 0u);
        EXPECT_EQ(stop(&cell, 0), (uint32_t)Morvane_StatusScmBadHandle) << "given back twice";
    }

    int32_t handle = -1;
    ASSERT_EQ(start(&handle, 0), 0u);
    // Tried while one handle is live: its neighbour, and its own number with bit 30 flipped, must
    // not pass for it.
    for (int32_t bogus : {0, -1, 12345, handle + 1, handle ^ (1 << 30)}) {
        int32_t cell = bogus;
        EXPECT_EQ(stop(&cell, 0), (uint32_t)Morvane_StatusScmBadHandle) << bogus;
    }
    EXPECT_EQ(stop(nullptr, 0), (uint32_t)Morvane_StatusScmBadArgument);
    EXPECT_EQ(start(nullptr, 0), (uint32_t)Morvane_StatusScmBadArgument);

    // Strings: only what was handed out, and only once.
    auto query = SCM(scm, scmVerQueryValue);
    auto release = SCM(scm, scmFreeASCIIZ);
    char *value = nullptr;
    ASSERT_EQ(query(handle, Rule, "platform", &value), 0u);
    char mine[] = "w3";
    // The same text as the string handed out but at another address: release goes by the pointer,
    // not by what it points to.
    EXPECT_EQ(release(handle, mine), (uint32_t)Morvane_StatusScmNotHandedOut);
    EXPECT_EQ(release(handle, value + 1), (uint32_t)Morvane_StatusScmNotHandedOut);
    EXPECT_EQ(release(handle, nullptr), (uint32_t)Morvane_StatusScmBadArgument);
    EXPECT_EQ(release(handle, value), 0u);
    EXPECT_EQ(release(handle, value), (uint32_t)Morvane_StatusScmNotHandedOut);

    // Event logs: a handle closed is refused, and so is a services handle
    // passed for a log.
    SetEnvironmentVariableA(MORVANE_LOG_VARIABLE, Log.string().c_str());
    auto install = SCM(scm, scmEventLogInstall);
    auto open = SCM(scm, scmEventLogOpen);
    auto close = SCM(scm, scmEventLogClose);
    auto write = SCM(scm, scmEventLogWriteTextV);
    const uint32_t *none = nullptr;
    int32_t log = 0;
    EXPECT_EQ(open(handle, "NotInstalled", &log, MORVANE_LOG_APPEND), (uint32_t)Morvane_StatusScmSourceNotInstalled);
    EXPECT_EQ(install(handle, "bad source!", 0, 0, 1), (uint32_t)Morvane_StatusScmBadSource);
    ASSERT_EQ(install(handle, "E2E", 0, 0, 1), 0u);
    // The source is installed by now, so only the last argument can be the reason for the refusal.
    EXPECT_EQ(open(handle, "E2E", &log, 1), (uint32_t)Morvane_StatusScmNotSupported);
    ASSERT_EQ(open(handle, "E2E", &log, MORVANE_LOG_APPEND), 0u);
    // A successful close sets the caller's variable to 0, so the number is kept here to try the
    // closed handle again.
    int32_t kept = log;
    EXPECT_EQ(write(handle, handle, 1, "", "wrong handle", 0, nullptr, &none), (uint32_t)Morvane_StatusScmBadEventLog);
    EXPECT_EQ(write(handle, log, 1, "", "written", 0, nullptr, &none), 0u);
    EXPECT_EQ(close(handle, &log), 0u);
    EXPECT_EQ(log, 0);
    log = kept;
    EXPECT_EQ(close(handle, &log), (uint32_t)Morvane_StatusScmBadEventLog);
    EXPECT_EQ(write(handle, kept, 1, "", "after close", 0, nullptr, &none), (uint32_t)Morvane_StatusScmBadEventLog);

    // A handle given back is refused by every function, even once its slot
    // has been issued again.
    int32_t old = handle;
    // The number was copied to old first, so the checks after the loop do not depend on what stop
    // leaves in handle.
    ASSERT_EQ(stop(&handle, 0), 0u);
    for (int i = 0; i < 1100; ++i) {
        int32_t h = -1;
        ASSERT_EQ(start(&h, 0), 0u);
        ASSERT_NE(h, old);
        ASSERT_EQ(stop(&h, 0), 0u);
    }
    // Still holds the address released above, so it is cleared for the null check after the
    // refused query.
    value = nullptr;
    EXPECT_EQ(query(old, Rule, "platform", &value), (uint32_t)Morvane_StatusScmBadHandle);
    EXPECT_EQ(value, nullptr);
    char *path = nullptr;
    EXPECT_EQ(SCM(scm, scmModLocateFile)(old, nullptr, Rule, &path), (uint32_t)Morvane_StatusScmBadHandle);
    EXPECT_EQ(install(old, "E2E", 0, 0, 1), (uint32_t)Morvane_StatusScmBadHandle);
    EXPECT_EQ(stop(&old, 0), (uint32_t)Morvane_StatusScmBadHandle);
    SetEnvironmentVariableA(MORVANE_LOG_VARIABLE, nullptr);

    std::vector<std::string> lines = LinesOf(ReadFile(Log));
    // Of the three writes tried, only the one with valid handles may leave a line; the refused
    // ones must add nothing to the file.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" E2E error pid="), std::string::npos) << lines[0];
    // ": written" is 9 characters, so this compares the very end of the line.
    EXPECT_EQ(lines[0].substr(lines[0].size() - 9), ": written");
}

// ---- many processes at once -----------------------------------------------------

// What one log-writing process writes: lines long enough that an
// interleaved or partial write would show.
std::string Payload(int lane, int thread, int seq)
{
    // The head makes each payload unique. Its percent signs must come out in the log unchanged,
    // which shows that the text is not taken as a format.
    std::string head = "lane=" + std::to_string(lane) + " thread=" + std::to_string(thread) + " seq=" +
                       std::to_string(seq) + " %s%n%x ";
    // For lane 7, thread 1, seq 59 the sum is 917 + 17 + 413 = 1347, so 1547 filler characters
    // follow, each 'o' since 66 % 26 is 14.
    return head + std::string(200 + (lane * 131 + thread * 17 + seq * 7) % 3000, (char)('a' + (lane + seq) % 26));
}

// Used by the writers and by the test that rebuilds the expected lines, so both sides change
// together: 8 lanes * 2 threads * 60 lines = 960.
const int WriterThreads = 2, WriterLines = 60;

// Runs in a child process and reports by exit code: 10 when the library or a function is missing,
// 11 when start, install or open fails, 12 when a write fails.
int LogWriter(int lane, const char *logPath)
{
    SetEnvironmentVariableA(MORVANE_LOG_VARIABLE, logPath);
    HMODULE module = LoadLibraryA(Built("morvane.dll").string().c_str());
    if (module == nullptr)
        return 10;
    auto start = (ScmFn_scmStart)(void *)GetProcAddress(module, "scmStart");
    auto install = (ScmFn_scmEventLogInstall)(void *)GetProcAddress(module, "scmEventLogInstall");
    auto open = (ScmFn_scmEventLogOpen)(void *)GetProcAddress(module, "scmEventLogOpen");
    auto write = (ScmFn_scmEventLogWriteTextV)(void *)GetProcAddress(module, "scmEventLogWriteTextV");
    int32_t handle = -1, log = 0;
    if (start == nullptr || install == nullptr || open == nullptr || write == nullptr)
        return 10;
    if (start(&handle, 0) != 0 || install(handle, "Writer", 0, 0, 1) != 0 ||
        open(handle, "Writer", &log, MORVANE_LOG_APPEND) != 0)
        return 11;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < WriterThreads; ++t) {
        // Both threads write through the same two handles, so calls compete inside a process as
        // well as between processes.
        threads.emplace_back([&, t] {
            const uint32_t *none = nullptr;
            for (int s = 0; s < WriterLines; ++s) {
                if (write(handle, log, 4, "", Payload(lane, t, s).c_str(), 0, nullptr, &none) != 0)
                    ++failures;
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    return failures == 0 ? 0 : 12;
}

TEST_F(ServicesCalls, EightProcessesWritingTheLogAtOnceLeaveWholeLines)
{
    const int lanes = 8;
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    // This program again, as the writers, all started at once.
    std::vector<DWORD> exits(lanes, 0xFFFFFFFF);
    std::vector<std::string> errors(lanes);
    std::vector<std::thread> starters;
    for (int lane = 0; lane < lanes; ++lane) {
        // The lane is captured by value because the loop goes on changing it. Each thread fills
        // only its own slot of exits and errors.
        starters.emplace_back([&, lane] {
            Outcome o = RunProgram(self, {L"--log-writer", std::to_wstring(lane), Log.wstring()}, Vars,
                                   Root / "scratch");
            exits[lane] = o.Exit;
            errors[lane] = o.Err;
        });
    }
    for (std::thread &s : starters)
        s.join();
    for (int lane = 0; lane < lanes; ++lane)
        EXPECT_EQ(exits[lane], 0u) << "writer " << lane << ": " << errors[lane];

    std::set<std::string> wanted;
    for (int lane = 0; lane < lanes; ++lane)
        for (int t = 0; t < WriterThreads; ++t)
            for (int s = 0; s < WriterLines; ++s)
                wanted.insert(Payload(lane, t, s));
    std::regex shape(Stamp + R"( Writer information pid=\d+: (.*))");
    std::set<std::string> seen;
    std::vector<std::string> lines = LinesOf(ReadFile(Log));
    // Two lines run together can still fit the pattern, as its last group takes any text; the
    // lookup in wanted catches those.
    for (const std::string &l : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, shape)) << "torn line: " << l.substr(0, 120);
        EXPECT_EQ(wanted.count(m[1]), 1u) << "torn text: " << l.substr(0, 120);
        seen.insert(m[1]);
    }
    // The count finds a line written twice, which the set would hide; comparing the sets finds one
    // that is absent.
    EXPECT_EQ(lines.size(), wanted.size());
    EXPECT_EQ(seen, wanted);
}

}  // namespace

int main(int argc, char **argv)
{
    // Checked before the tests are set up: a writer that went on would run this suite itself and
    // start writers of its own.
    if (argc == 4 && strcmp(argv[1], "--log-writer") == 0)
        return LogWriter(atoi(argv[2]), argv[3]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
