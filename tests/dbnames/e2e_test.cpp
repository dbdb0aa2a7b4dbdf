// dbnames.exe, qarnith.dll, morvane.dll and dbnsample.dll as a user runs
// them: each case lays out a folder of its own, starts the programs as
// separate processes with their own store and event log, and reads back
// their output, their exit codes and the files they leave.
#include <windows.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_folder.h"
#include "conflicting_import.h"
#include "dbnsample.h"
#include "log_lines.h"
#include "status_lines.h"
#include "morvane.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

const char *const Rule = BindingRule;

// Each case's own folder: an application folder and the files it writes.
class EndToEnd : public AppFolder {
protected:
    std::vector<std::string> LogLines() { return LinesOf(ReadFile(Log)); }
};

// ---- the commands ----------------------------------------------------------

TEST_F(EndToEnd, SessionOfCommandsPrintsAndExitsAsDocumented)
{
    LayOutAll();
    const CommandStep steps[] = {
        {{"count"}, 0, "0\n", ""},
        {{"list"}, 0, "", ""},
        {{"add", "SALES", "--host", "db1.example", "--info", "Sales figures"}, 0, "added SALES\n", ""},
        {{"add", "hr", "--remote", "--host", "hr.example"}, 0, "added hr\n", ""},
        {{"add", "Archive"}, 0, "added Archive\n", ""},
        {{"add", "sales"}, 1, "", "dbnames add: 8203 StatusDbnNameExists: a database name of that name exists already\n"},
        {{"add", "bad name!"}, 1, "",
         "dbnames add: 8202 StatusDbnBadName: a database name is 1 to 32 letters, digits or _ - . $\n"
         "dbnames: NAME \"bad name!\" holds \" \" at character 4, which a name may not hold\n"},
        {{"list"}, 0, "Archive\nSALES\n", ""},
        {{"list", "--remote"}, 0, "hr\n", ""},
        {{"count"}, 0, "2\n", ""},
        {{"count", "--remote"}, 0, "1\n", ""},
        {{"info", "sales"}, 0, "name: SALES\nlocation: local\nhost: db1.example\ninfo: Sales figures\n", ""},
        {{"host", "HR"}, 0, "hr.example\n", ""},
        {{"host", "Archive"}, 0, "localhost\n", ""},
        {{"set-info", "Archive", "kept for ten years"}, 0, "set the information of Archive\n", ""},
        {{"info", "Archive"}, 0, "name: Archive\nlocation: local\nhost: localhost\ninfo: kept for ten years\n", ""},
        {{"rename", "SALES", "Revenue"}, 0, "renamed SALES to Revenue\n", ""},
        {{"rename", "Revenue", "archive"}, 1, "",
         "dbnames rename: 8203 StatusDbnNameExists: a database name of that name exists already\n"},
        {{"info", "SALES"}, 1, "", "dbnames info: 8204 StatusDbnNotFound: no database name of that name\n"},
        {{"list"}, 0, "Archive\nRevenue\n", ""},
        {{"drop", "hr"}, 0, "dropped hr\n", ""},
        {{"drop", "hr"}, 1, "", "dbnames drop: 8204 StatusDbnNotFound: no database name of that name\n"},
        {{"count", "--remote"}, 0, "0\n", ""},
        {{"version"}, 0, nullptr, ""},
        {{"--help"}, 0, nullptr, ""},
    };
    ExpectSteps(steps, [this](const std::vector<std::string> &args) { return Run(args); });
    // The two whose output is not fixed text.
    Outcome version = Run({"version"});
    EXPECT_EQ(version.Out, "component: Sample Database Names Component 1.20\n[ok] store file: " + Store.string() +
                               "\n[ok] store: it holds 2 names (2 local, 0 remote)\n"
                               "[ok] store: it can be changed\nevent log: " +
                               Log.string() + ", writable\n");
    Outcome help = Run({"--help"});
    for (const char *command : {"list", "count", "add", "drop", "rename", "info", "set-info", "host", "version"})
        EXPECT_NE(help.Out.find("\n  " + std::string(command) + " "), std::string::npos) << command;
    // Every change was written to the event log under the component's source.
    std::vector<std::string> changes;
    for (const std::string &line : LogLines()) {
        std::smatch m;
        if (std::regex_match(line, m, std::regex(R"(\S+ DBNames information pid=\d+: (.*))")))
            changes.push_back(m[1]);
    }
    EXPECT_EQ(changes, (std::vector<std::string>{"added SALES (local, host db1.example)",
                                                 "added hr (remote, host hr.example)",
                                                 "added Archive (local, host localhost)",
                                                 "changed Archive (local, host localhost)",
                                                 "renamed SALES to Revenue", "dropped hr (remote, host hr.example)"}));
}

// ---- what a user sees when a component is missing -------------------------

TEST_F(EndToEnd, FailingBindWithServicesPresentLogsLocateFailureAndReturn)
{
    LayOutWithout("dbnsample.dll");
    Outcome o = Run({"list"});
    EXPECT_EQ(o.Exit, 1u);
    EXPECT_EQ(o.Out, "");
    EXPECT_NE(o.Err.find("dbnames list: 8120 StatusScmNoMatch: no file matches the binding rule\n"), std::string::npos)
        << o.Err;
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 2u) << ReadFile(Log);
    const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)";
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(stamp + " BootstrapLdr information pid=\\d+: .*"))) << lines[0];
    EXPECT_NE(lines[0].find(std::string(": DBNamesIfc: Status: 8120: Could not locate component using Binding Rule: ") +
                            Rule),
              std::string::npos)
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(stamp + " BootstrapLdr error pid=\\d+: DBNamesIfc: Returning Status: 8120")))
        << lines[1];
    // A second run binds afresh and reports the same two lines again.
    EXPECT_EQ(Run({"count"}).Exit, 1u);
    EXPECT_EQ(LogLines().size(), 4u);
}

TEST_F(EndToEnd, MissingServicesComponentIsReportedAsLoadFailure)
{
    LayOutWithout("morvane.dll");
    Outcome o = Run({"add", "SALES"});
    EXPECT_EQ(o.Exit, 1u);
    EXPECT_NE(o.Err.find("dbnames add: " + LibraryStatusLine(8020) + "\n"), std::string::npos)
        << o.Err;
    EXPECT_NE(o.Err.find("morvane.dll"), std::string::npos) << o.Err;
    // Nothing reached a log or the store: there was no services component.
    EXPECT_FALSE(fs::exists(Log));
    EXPECT_FALSE(fs::exists(Store));
}

// ---- moving names from one store to another -------------------------------------

// A store file of `count` names in the documented format, in the order the
// store keeps them, local and remote, with texts outside ASCII.
std::string StoreOfNames(int count)
{
    std::string text = "# dbnames store 1\r\n";
    for (int i = 0; i < count; ++i) {
        char line[160];
        snprintf(line, sizeof line, "Name%05d\t%s\thost%d.example\tcaf\xe9 %d; 'quoted' \"too\"\r\n", i,
                 i % 3 == 0 ? "remote" : "local", i % 97, i);
        text += line;
    }
    return text + "# end " + std::to_string(count) + "\r\n";
}

TEST_F(EndToEnd, ExportThenImportCarriesTenThousandNamesExactly)
{
    LayOutAll();
    const std::string names = StoreOfNames(10000);
    WriteFile(Store, names);
    const fs::path file = Root / "moved.txt";
    Outcome exported = Run({"export", file.string()});
    EXPECT_EQ(exported.Exit, 0u) << exported.Err;
    EXPECT_EQ(exported.Out, "exported 10000 names to " + file.string() + "\n");
    EXPECT_TRUE(ReadFile(file) == names) << "the export is not the store's own text";

    // Into an empty store elsewhere: the same names, the same bytes.
    const fs::path other = Root / "other" / "store.txt";
    fs::create_directories(other.parent_path());
    Vars["DBNAMES_STORE"] = other.string();
    Outcome imported = Run({"import", file.string()});
    EXPECT_EQ(imported.Exit, 0u) << imported.Err;
    EXPECT_EQ(imported.Out, "imported 10000 names from " + file.string() + "\n");
    EXPECT_TRUE(ReadFile(other) == names) << "the imported store differs from the one exported";
    // An import is a change made without the component, logged as its own are.
    EXPECT_NE(ReadFile(Log).find(" DBNames information pid="), std::string::npos) << ReadFile(Log);
    EXPECT_NE(ReadFile(Log).find(": imported 10000 names from " + file.string() + " into the store " + other.string()),
              std::string::npos)
        << ReadFile(Log);
    EXPECT_EQ(Run({"count", "--remote"}).Out, "3334\n");
    EXPECT_EQ(Run({"info", "name09999"}).Out,
              "name: Name09999\nlocation: remote\nhost: host8.example\ninfo: caf\xe9 9999; 'quoted' \"too\"\n");
}

TEST_F(EndToEnd, ImportThatConflictsChangesNothingAndSaysWhy)
{
    LayOutAll();
    auto run = [this](const std::vector<std::string> &args) { return Run(args); };
    ASSERT_NO_FATAL_FAILURE(ExpectConflictingImportRefused(run, [this] { return ReadFile(Store); }, Store.string(),
                                                           Root / "incoming.txt", Log));
    const std::string before = ReadFile(Store);

    // A file that is not a store names its line; an export never
    // overwrites a file; neither changes the store.
    const fs::path bad = Root / "bad.txt";
    WriteFile(bad, "# dbnames store 1\r\nx\tnowhere\th\t\r\n# end 1\r\n");
    const std::string absent = (Root / "absent.txt").string();
    const std::string notStore = "dbnames import: " + bad.string() +
                                 " is not a store file: line 2: the location is neither local nor remote: "
                                 "x\\x09nowhere\\x09h\\x09; nothing was imported\n";
    const std::string notThere = "dbnames import: " + absent +
                                 ": it cannot be opened for reading (OS status 2); nothing was imported\n";
    const std::string exists = "dbnames export: " + bad.string() + ": it exists already (OS status 80); nothing was written\n";
    const CommandStep steps[] = {
        {{"import", bad.string()}, 1, "", notStore.c_str()},
        {{"import", absent}, 1, "", notThere.c_str()},
        {{"export", bad.string()}, 1, "", exists.c_str()},
    };
    ExpectSteps(steps, [this](const std::vector<std::string> &args) { return Run(args); });
    EXPECT_EQ(ReadFile(bad), "# dbnames store 1\r\nx\tnowhere\th\t\r\n# end 1\r\n");
    EXPECT_TRUE(ReadFile(Store) == before);
}

// ---- the store under a process killed mid-update ---------------------------------

// The files of a directory with their sizes.
std::map<std::string, DWORD> Listing(const fs::path &dir)
{
    std::map<std::string, DWORD> files;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((dir.string() + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return files;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files[entry.cFileName] = entry.nFileSizeLow;
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return files;
}

TEST_F(EndToEnd, StoreSurvivesAProcessKilledInTheMiddleOfAnUpdate)
{
    LayOutAll();
    // A store large enough that writing it takes a while: the window in
    // which the new file exists but has not yet replaced the old one.
    const int names = 2500;
    std::string text = "# dbnames store 1\r\n";
    for (int i = 0; i < names; ++i) {
        char name[16];
        snprintf(name, sizeof name, "N%04d", i);
        text += std::string(name) + "\tlocal\th\t" + std::string(1000, (char)('a' + i % 26)) + "\r\n";
    }
    text += "TARGET\tlocal\tlocalhost\tv0\r\n";
    text += "# end " + std::to_string(names + 1) + "\r\n";
    WriteFile(Store, text);
    // A store in use already has its lock file beside it: only the new
    // contents appear when a change writes.
    ASSERT_EQ(Run({"count"}).Exit, 0u);

    std::string current = "v0";
    int killedMidway = 0;
    for (int attempt = 1; attempt <= 12 && killedMidway < 2; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        std::string before = ReadFile(Store);
        std::string next = "v" + std::to_string(attempt);
        StartedProgram p(App / "dbnames.exe", {L"set-info", L"TARGET", Widen(next)}, Vars, Root / "scratch");
        ASSERT_TRUE(p.Started);
        // Killed at the first sign of writing: a file appears beside the
        // store, or the store itself changes size.
        const std::map<std::string, DWORD> untouched = Listing(Store.parent_path());
        bool seen = false;
        while (WaitForSingleObject(p.Info.hProcess, 0) == WAIT_TIMEOUT) {
            if (Listing(Store.parent_path()) != untouched) {
                seen = true;
                break;
            }
            Sleep(0);  // leave the writer its share of a small machine
        }
        p.Kill();
        std::string after = ReadFile(Store);
        Outcome info = Run({"info", "TARGET"});
        ASSERT_EQ(info.Exit, 0u) << info.Err;
        // Old contents or new, never anything between.
        if (after == before) {
            EXPECT_NE(info.Out.find("info: " + current + "\n"), std::string::npos) << info.Out;
            killedMidway += seen;
        } else {
            EXPECT_NE(info.Out.find("info: " + next + "\n"), std::string::npos) << info.Out;
            EXPECT_EQ(after.size(), before.size() + next.size() - current.size());
            current = next;
        }
        EXPECT_EQ(Run({"count"}).Out, std::to_string(names + 1) + "\n");
    }
    EXPECT_GE(killedMidway, 1) << "no attempt was killed while the new store was being written";
    // A leftover new file is no obstacle to the next change.
    EXPECT_EQ(Run({"set-info", "TARGET", "final"}).Exit, 0u);
    EXPECT_NE(Run({"info", "TARGET"}).Out.find("info: final\n"), std::string::npos);
    // The next writer removed what the killed ones left: the store and its
    // lock file are all that remain.
    std::map<std::string, DWORD> left = Listing(Store.parent_path());
    std::set<std::string> remaining;
    for (const auto &f : left)
        remaining.insert(f.first);
    EXPECT_EQ(remaining, (std::set<std::string>{"store.txt", "store.txt.lock"}));
}

// ---- many processes at once ---------------------------------------------------------

const std::string Stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)";

TEST_F(EndToEnd, EightProcessesChangingTheStoreAtOnceLoseNothing)
{
    LayOutAll();
    const int lanes = 8, rounds = 4;
    std::set<std::string> expected;
    for (int r = 0; r < rounds; ++r) {
        std::vector<std::unique_ptr<StartedProgram>> running;
        for (int lane = 0; lane < lanes; ++lane) {
            std::string name = "lane" + std::to_string(lane) + "-r" + std::to_string(r);
            expected.insert(name);
            running.emplace_back(new StartedProgram(App / "dbnames.exe",
                                                    {L"add", Widen(name), L"--info", Widen("round " + std::to_string(r))},
                                                    Vars, Root / "scratch"));
        }
        for (auto &p : running) {
            EXPECT_EQ(p->Wait(), 0u) << p->Err();
            EXPECT_EQ(p->Err(), "");
        }
    }
    Outcome list = Run({"list"});
    ASSERT_EQ(list.Exit, 0u);
    std::vector<std::string> listed = LinesOf(list.Out);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
    EXPECT_EQ(listed.size(), expected.size());

    std::set<std::string> logged;
    std::regex line(Stamp + R"( DBNames information pid=\d+: added (lane\d-r\d) \(local, host localhost\))");
    for (const std::string &l : LogLines()) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(l, m, line)) << "torn or foreign line: " << l;
        if (!m.empty()) {
            EXPECT_TRUE(logged.insert(m[1]).second) << "logged twice: " << l;
        }
    }
    EXPECT_EQ(logged, expected);
}

}  // namespace
