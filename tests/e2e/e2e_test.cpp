// dbnames.exe, qarnith.dll, morvane.dll and dbnsample.dll as a user runs
// them: each case lays out a folder of its own, starts the programs as
// separate processes with their own store and event log, and reads back
// their output, their exit codes and the files they leave.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "command_steps.h"
#include "dbnsample.h"
#include "log_lines.h"
#include "status_lines.h"
#include "morvane.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// The cases below rely on this rule asking for platform w3, type DIF and versions 1.00 to 1.ff.
const char *const Rule = BindingRule;

// Cases copy from here into their own folder, so they can leave a file out or rename it while the
// built one stays as it is for the next case.
fs::path Built(const char *name) { return Here() / "app" / name; }
fs::path Candidate(const char *name) { return Here() / "candidates" / name; }

// The map itself tells "Path" from "PATH", but Process::Block matches its keys against the
// inherited variables without regard to letter case.
typedef std::map<std::string, std::string> Env;

// A process started with its output in files, its environment changed by
// `env` (an empty value removes a variable).
class Process {
public:
    // Does not wait for the process and throws nothing when it cannot be started: Started then
    // stays false, which Wait and the destructor check. The scratch folder must exist already,
    // since the two output files are created in it.
    Process(const fs::path &exe, const std::vector<std::string> &args, const Env &env, const fs::path &scratch)
    {
        // Several processes of one case share the scratch folder, so the files are told apart by
        // this program's process id and a running number. The counter is atomic so that two
        // threads cannot draw the same number.
        static std::atomic<int> serial{0};
        std::string tag = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial++);
        OutPath = scratch / ("out-" + tag + ".txt");
        ErrPath = scratch / ("err-" + tag + ".txt");
        // The TRUE marks the three handles as inheritable. Without it the child would receive
        // handle values that mean nothing in its own process, and its output would be lost.
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        HANDLE out = CreateFileA(OutPath.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                 0, nullptr);
        HANDLE err = CreateFileA(ErrPath.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                 0, nullptr);
        // Input comes from the null device, so a program that reads its standard input meets the
        // end of file at once instead of waiting on a console.
        HANDLE in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                nullptr);
        std::string command = "\"" + exe.string() + "\"";
        // Arguments holding a space or tab, and empty ones, are quoted: {"add", "bad name!"}
        // becomes add "bad name!". Quotes inside an argument are not escaped, so callers pass
        // none, nor a quoted argument that ends in a backslash.
        for (const std::string &a : args)
            command += a.find_first_of(" \t") == std::string::npos && !a.empty() ? " " + a : " \"" + a + "\"";
        // The block and the command line are kept in local strings because CreateProcessA takes
        // pointers to writable text, which must stay valid until the call returns.
        std::string block = Block(env);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in;
        startup.hStdOutput = out;
        startup.hStdError = err;
        // The fifth argument, TRUE, lets the child inherit the three handles. The child's working
        // directory is the program's own folder, not that of the tests.
        Started = CreateProcessA(exe.string().c_str(), &command[0], nullptr, nullptr, TRUE, 0, &block[0],
                                 exe.parent_path().string().c_str(), &startup, &Info);
        // The child holds its own copies by now. Left open here, these would keep the output files
        // in use and be inherited by processes started later.
        CloseHandle(in);
        CloseHandle(out);
        CloseHandle(err);
    }

    // Ends a process that a case left running, for instance when an ASSERT returned early, so that
    // it cannot go on changing files under a later case. Without a start there are no handles to
    // close.
    ~Process()
    {
        if (Started) {
            // A wait of zero milliseconds only asks whether the process is still running.
            if (WaitForSingleObject(Info.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(Info.hProcess, 99);
            CloseHandle(Info.hThread);
            CloseHandle(Info.hProcess);
        }
    }

    // Waits for the end; a process that does not end in time is killed
    // and reported as exit code 0xDEAD.
    DWORD Wait(DWORD ms = 60000)
    {
        // A value that no case expects as an exit code, so a process that never started cannot
        // pass for one that succeeded.
        if (!Started)
            return 0xFFFFFFFF;
        // TerminateProcess returns before the process is gone. The second wait makes sure that the
        // exit code is final and that the process has let go of its files.
        if (WaitForSingleObject(Info.hProcess, ms) != WAIT_OBJECT_0) {
            TerminateProcess(Info.hProcess, 0xDEAD);
            WaitForSingleObject(Info.hProcess, INFINITE);
        }
        // Read after the wait only: for a running process Windows would answer STILL_ACTIVE, which
        // looks like an ordinary exit code of 259.
        DWORD code = 0;
        GetExitCodeProcess(Info.hProcess, &code);
        return code;
    }

    // Needs a process that was started. One that has ended by itself already is no problem: the
    // termination then has no effect and the wait returns at once.
    void Kill()
    {
        TerminateProcess(Info.hProcess, 77);
        WaitForSingleObject(Info.hProcess, INFINITE);
    }

    // Meant to be read after Wait or Kill, since a running process may still be writing. The
    // expected texts in the cases end their lines with \n alone.
    std::string Out() const { return WithoutCr(ReadFile(OutPath)); }
    std::string Err() const { return WithoutCr(ReadFile(ErrPath)); }

    bool Started = false;
    PROCESS_INFORMATION Info = {};
    fs::path OutPath, ErrPath;

private:
    // Builds the child's environment from this program's own: variables that env names are left
    // out, then those of env with a value are added. {"MORVANE_PATH", ""} thus removes the
    // variable, while {"MORVANE_LOG", path} replaces it.
    static std::string Block(const Env &env)
    {
        std::vector<std::string> vars;
        char *strings = GetEnvironmentStringsA();
        // The strings lie one after another, each with its own terminator, and an empty string
        // ends them: A=1, B=2, then nothing. Stepping by the length plus one lands on the next.
        for (char *p = strings; *p != '\0'; p += strlen(p) + 1) {
            std::string var = p;
            // The search starts at the second character because Windows keeps entries such as
            // =C:=C:\work, whose name itself begins with an equals sign.
            std::string name = var.substr(0, var.find('=', 1));
            // Windows ignores letter case in variable names, so an inherited "Morvane_Log" has to
            // give way to "MORVANE_LOG". Otherwise the child would get both.
            bool replaced = std::any_of(env.begin(), env.end(),
                                        [&](const Env::value_type &e) { return _stricmp(e.first.c_str(), name.c_str()) == 0; });
            if (!replaced)
                vars.push_back(var);
        }
        // The names and values were copied into vars, so nothing points into this memory any more.
        FreeEnvironmentStringsA(strings);
        for (const auto &e : env) {
            if (!e.second.empty())
                vars.push_back(e.first + "=" + e.second);
        }
        // The terminators are appended as characters, which std::string counts as part of its
        // length. One more after the last variable marks the end of the block.
        std::string block;
        for (const std::string &v : vars)
            block += v + '\0';
        return block + '\0';
    }
};

// Each case's own folder: an application folder and the files it writes.
class EndToEnd : public testing::Test {
protected:
    // Lays the ground before each case: an empty folder named after suite and test, such as
    // work/EndToEnd.HandleMisuseIsRefusedWithoutHarm, so cases share no files. No program is in it
    // until the case calls LayOut.
    void SetUp() override
    {
        const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
        Root = Here() / "work" / (std::string(test->test_suite_name()) + "." + test->name());
        // Whatever an earlier failed run left is removed first. An error here is not reported, and
        // a folder that does not exist is no error.
        std::error_code ignored;
        fs::remove_all(Root, ignored);
        fs::create_directories(Root / "app");
        fs::create_directories(Root / "scratch");
        // The store's and the log's folders exist: a folder of a path the
        // user gives is never created.
        Store = Root / "data" / "store.txt";
        fs::create_directories(Store.parent_path());
        Log = Root / "log" / "events.log";
        fs::create_directories(Log.parent_path());
        // The two empty values take these variables out of the children's environment, so settings
        // of the machine running the tests do not reach the programs. Store and log point into the
        // case's folder.
        Vars = {{"DBNAMES_STORE", Store.string()}, {"MORVANE_LOG", Log.string()}, {"MORVANE_PATH", ""},
                {"TSLY_DISP_LOAD_ERRS", ""}};
    }

    // After a failure the folder stays, with the store, the log and the output files, until the
    // next run of the same case clears it in SetUp.
    void TearDown() override
    {
        if (!HasFailure()) {
            std::error_code ignored;
            fs::remove_all(Root, ignored);
        }
    }

    // The application folder, from the built files named.
    void LayOut(std::initializer_list<const char *> files)
    {
        // May be called more than once, as existing copies are overwritten. A built file that is
        // missing throws, which fails the case.
        for (const char *f : files)
            fs::copy_file(Built(f), Root / "app" / f, fs::copy_options::overwrite_existing);
    }

    // For cases about the commands themselves. Those about a missing or differently named
    // component list their files with LayOut instead.
    void LayOutAll() { LayOut({"dbnames.exe", "qarnith.dll", "morvane.dll", "dbnsample.dll"}); }

    // Starts dbnames.exe, waits for it and collects what it left. Vars is read at this moment, so
    // a case that changes an entry affects the runs after the change, not those before.
    Outcome Run(const std::vector<std::string> &args)
    {
        Process p(Root / "app" / "dbnames.exe", args, Vars, Root / "scratch");
        EXPECT_TRUE(p.Started) << "dbnames.exe did not start";
        DWORD code = p.Wait();
        return {code, p.Out(), p.Err()};
    }

    // The runs of one case append to the same log, so the lines add up: two runs that log two
    // lines each leave four.
    std::vector<std::string> LogLines() { return LinesOf(ReadFile(Log)); }

    fs::path Root, Store, Log;
    // Cases may change this between runs, for instance to point DBNAMES_STORE at a second store.
    Env Vars;
};

// ---- the commands ----------------------------------------------------------

TEST_F(EndToEnd, SessionOfCommandsPrintsAndExitsAsDocumented)
{
    LayOutAll();
    // The steps share one store, so their order matters: "sales" is refused because SALES was
    // added before, and renaming Revenue to "archive" fails on Archive, both despite the other
    // letter case. A null output stands for text that is looked at separately below.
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
    // Three names were added and hr was dropped, which leaves Archive and Revenue, both local. The
    // paths vary with the case's folder, so this text is put together here instead of standing in
    // the table.
    EXPECT_EQ(version.Out, "component: Sample Database Names Component 1.20\n[ok] store file: " + Store.string() +
                               "\n[ok] store: it holds 2 names (2 local, 0 remote)\n"
                               "[ok] store: it can be changed\nevent log: " +
                               Log.string() + ", writable\n");
    Outcome help = Run({"--help"});
    // The line break and two spaces in front and the space behind tie the match to a command's own
    // line, so "info" is not found inside "set-info".
    for (const char *command : {"list", "count", "add", "drop", "rename", "info", "set-info", "host", "version"})
        EXPECT_NE(help.Out.find("\n  " + std::string(command) + " "), std::string::npos) << command;
    // Every change was written to the event log under the component's source.
    std::vector<std::string> changes;
    // Lines of another source or severity are passed over. The comparison below is exact, so a
    // refused add, rename or drop that logged a change would fail it, as would a change logged
    // twice or out of order.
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
    // Everything but dbnsample.dll is there: the search runs and finds no match, and morvane.dll
    // is at hand to write the log.
    LayOut({"dbnames.exe", "qarnith.dll", "morvane.dll"});
    Outcome o = Run({"list"});
    EXPECT_EQ(o.Exit, 1u);
    EXPECT_EQ(o.Out, "");
    EXPECT_NE(o.Err.find("dbnames list: 8120 StatusScmNoMatch: no file matches the binding rule\n"), std::string::npos)
        << o.Err;
    std::vector<std::string> lines = LogLines();
    // Fatal, because the checks below index both lines.
    ASSERT_EQ(lines.size(), 2u) << ReadFile(Log);
    // Date and time in UTC with milliseconds, such as 2001-02-03T04:05:06.789Z.
    const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)";
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(stamp + " BootstrapLdr information pid=\\d+: .*"))) << lines[0];
    // The rule is looked for as plain text, since it holds characters, such as the dots of its
    // version range, that mean something else in a regular expression.
    EXPECT_NE(lines[0].find(std::string(": DBNamesIfc: Status: 8120: Could not locate component using Binding Rule: ") +
                            Rule),
              std::string::npos)
        << lines[0];
    // regex_match has to cover the whole line, so any text after the status would fail here.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(stamp + " BootstrapLdr error pid=\\d+: DBNamesIfc: Returning Status: 8120")))
        << lines[1];
    // A second run binds afresh and reports the same two lines again.
    EXPECT_EQ(Run({"count"}).Exit, 1u);
    EXPECT_EQ(LogLines().size(), 4u);
}

TEST_F(EndToEnd, MissingServicesComponentIsReportedAsLoadFailure)
{
    // Without morvane.dll neither the locator nor the event log can be reached, so the failure has
    // to show on stderr alone.
    LayOut({"dbnames.exe", "qarnith.dll", "dbnsample.dll"});
    // A command that changes the store, so that the two files checked for below would exist had it
    // got any further.
    Outcome o = Run({"add", "SALES"});
    EXPECT_EQ(o.Exit, 1u);
    EXPECT_NE(o.Err.find("dbnames add: " + LibraryStatusLine(8020) + "\n"), std::string::npos)
        << o.Err;
    // The message has to name the file that did not load, not just give the status.
    EXPECT_NE(o.Err.find("morvane.dll"), std::string::npos) << o.Err;
    // Nothing reached a log or the store: there was no services component.
    EXPECT_FALSE(fs::exists(Log));
    EXPECT_FALSE(fs::exists(Store));
}

// ---- the locator's choice ---------------------------------------------------

TEST_F(EndToEnd, LocatorPassesOverWrongTypeAndVersionsOutOfRange)
{
    // Every decoy sorts before the sample component, so only the checks of
    // type and version keep them from being chosen; qarnith.dll itself
    // declares type "dbn".
    LayOut({"dbnames.exe", "qarnith.dll", "morvane.dll"});
    // The copies are renamed to fix their place in the search: a1 to a4 come before ZSAMPLE.DLL.
    // The mixed spelling of .dll also shows that letter case does not hide a file from the
    // pattern.
    fs::copy_file(Candidate("wrongtype.dll"), Root / "app" / "a1.dll");
    fs::copy_file(Candidate("tooold.dll"), Root / "app" / "a2.DLL");
    fs::copy_file(Candidate("toonew.dll"), Root / "app" / "a3.dll");
    // This text declares a fitting type and version but is no library, so a locator that trusted
    // the text alone would settle on it.
    WriteFile(Root / "app" / "a4.dll", "@(#);platform=w3;type=DIF;version=1.20;not an image\n");
    fs::copy_file(Built("dbnsample.dll"), Root / "app" / "ZSAMPLE.DLL");
    // The component's name in the output tells which library was bound, which the exit code alone
    // would not.
    Outcome o = Run({"version"});
    EXPECT_EQ(o.Exit, 0u) << o.Err;
    EXPECT_EQ(o.Out.rfind("component: Sample Database Names Component 1.20\n", 0), 0u) << o.Out;
    // A change goes through the chosen component as well, not just the question for its version.
    EXPECT_EQ(Run({"add", "found"}).Exit, 0u);
    EXPECT_TRUE(fs::exists(Store));
}

// These signatures must match the exports exactly, as the compiler cannot check them. With
// __stdcall on 32-bit x86 the called function removes the arguments, so a wrong parameter list
// would upset the stack. StartFn serves scmStop too, which takes the same arguments.
typedef uint32_t(__stdcall *StartFn)(int32_t *, uint32_t);
typedef uint32_t(__stdcall *LocateFn)(int32_t, void *, const char *, char **);
typedef uint32_t(__stdcall *FreeFn)(int32_t, char *);
typedef uint32_t(__stdcall *QueryFn)(int32_t, const char *, const char *, char **);
typedef uint32_t(__stdcall *InstallFn)(int32_t, const char *, uint32_t, uint32_t, uint32_t);
typedef uint32_t(__stdcall *OpenFn)(int32_t, const char *, int32_t *, uint32_t);
typedef uint32_t(__stdcall *CloseFn)(int32_t, int32_t *);
typedef uint32_t(__stdcall *WriteFn)(int32_t, int32_t, uint32_t, const char *, const char *, uint32_t, void *,
                                     const uint32_t *const *);

// morvane.dll loaded into this program, as qarnith.dll loads it.
struct Services {
    // EXPECT and not ASSERT, since a fatal assertion returns from its function and cannot be used
    // in a constructor.
    Services() : Module(LoadLibraryA(Built("morvane.dll").string().c_str()))
    {
        EXPECT_NE(Module, nullptr);
    }
    // Function pointers from Get point into the module and must not be called after this, so a
    // case keeps its Services object until its last call.
    ~Services() { FreeLibrary(Module); }
    // F is the caller's claim about the export's type and is not checked. The cast goes through
    // void * because the function types are unrelated.
    template <typename F> F Get(const char *name)
    {
        FARPROC p = GetProcAddress(Module, name);
        EXPECT_NE(p, nullptr) << name;
        return (F)(void *)p;
    }
    HMODULE Module;
};

std::string Slashed(const fs::path &p)
{
    std::string s = p.string();
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// Calls the locator directly with rules of its own. The rule's directory is searched first, then
// those of MORVANE_PATH in the order given, and the first file that fits pattern, type and version
// is the answer.
TEST_F(EndToEnd, LocateFileChoosesAmongCandidatesInSearchOrder)
{
    fs::path ruleDir = Root / "ruledir", pathA = Root / "pathA", pathB = Root / "pathB";
    for (const fs::path &d : {ruleDir, pathA, pathB})
        fs::create_directories(d);
    // The rows below count on these: c1 is type xyz version 1.20, c2 is DIF 2.00, c3 is too old,
    // C9 is in the wide range but not in 1.10..1.20, c0 is the sample component at 1.20, and a.dll
    // is type dbn.
    fs::copy_file(Candidate("wrongtype.dll"), ruleDir / "c1.dll");
    fs::copy_file(Candidate("toonew.dll"), ruleDir / "c2.dll");
    fs::copy_file(Candidate("tooold.dll"), pathA / "c3.dll");
    fs::copy_file(Candidate("inrange.dll"), pathA / "C9.DLL");
    fs::copy_file(Built("dbnsample.dll"), pathB / "c0.dll");
    fs::copy_file(Built("qarnith.dll"), ruleDir / "a.dll");

    Services scm;
    int32_t handle = -1;
    ASSERT_EQ(scm.Get<StartFn>("scmStart")(&handle, 0), 0u);
    // Returns the locator's status and sets *found on success alone. The path belongs to
    // morvane.dll, so it is copied before it is given back with scmFreeASCIIZ.
    auto locate = [&](const std::string &rule, std::string *found) {
        char *path = nullptr;
        uint32_t status = scm.Get<LocateFn>("scmModLocateFile")(handle, nullptr, rule.c_str(), &path);
        if (status == 0) {
            *found = path;
            EXPECT_EQ(scm.Get<FreeFn>("scmFreeASCIIZ")(handle, path), 0u);
        }
        return status;
    };
    // Changes this program's own environment, because morvane.dll runs inside it here and the Vars
    // of the fixture reach child processes only. An empty value removes the variable.
    auto setPath = [](const std::string &value) {
        SetEnvironmentVariableA(MORVANE_PATH_VARIABLE, value.empty() ? nullptr : value.c_str());
    };
    const std::string dir = "lib:///" + Slashed(ruleDir) + "/";
    struct Case {
        std::string Rule;
        std::string SearchPath;
        uint32_t Status;
        fs::path Found;
    };
    // In the first row c1 has the wrong type, c2 at 2.00 lies above 1.ff and a.dll is type dbn, so
    // nothing is left. The two rows after it swap the directories to show that order decides. With
    // 1.10..1.20 the search goes past pathA although it comes first.
    const Case cases[] = {
        // Only decoys in the rule's directory and nothing else to search.
        {dir + "*.dll;platform=w3;type=DIF;version=1.00..1.ff", "", Morvane_StatusScmNoMatch, {}},
        // On through MORVANE_PATH in its order: pathA's in-range candidate
        // comes before pathB's, the too-old one is passed over.
        {dir + "*.dll;platform=w3;type=DIF;version=1.00..1.ff", pathA.string() + ";" + pathB.string(), 0,
         pathA / "C9.DLL"},
        {dir + "*.dll;platform=w3;type=DIF;version=1.00..1.ff", pathB.string() + ";" + pathA.string(), 0,
         pathB / "c0.dll"},
        // A range that admits only the sample component's 1.20.
        {dir + "*.dll;type=dif;version=1.10..1.20", pathA.string() + ";" + pathB.string(), 0, pathB / "c0.dll"},
        // A single version; a type given in another letter case.
        {dir + "*.dll;type=xyz;version=1.20", "", 0, ruleDir / "c1.dll"},
        {dir + "*.dll;type=DIF;version=2.00", "", 0, ruleDir / "c2.dll"},
        {dir + "*.dll;type=dbn", "", 0, ruleDir / "a.dll"},
        // The pattern ignores letter case and narrows the choice.
        {dir + "C2.*;type=DIF", "", 0, ruleDir / "c2.dll"},
        {"lib:///*.nothing;type=DIF", "", Morvane_StatusScmNoMatch, {}},
        // Malformed rules.
        {"file:///x/*.dll;type=DIF", "", Morvane_StatusScmBadRule, {}},
        {dir + "*.dll;type", "", Morvane_StatusScmBadRule, {}},
        {dir + "*.dll;version=1.ff..1.00", "", Morvane_StatusScmBadRule, {}},
        {"lib:///*/x/*.dll;type=DIF", "", Morvane_StatusScmBadRule, {}},
    };
    // The search path is set anew for each row, also when empty, so no row sees that of the row
    // before.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Rule + " with MORVANE_PATH=" + c.SearchPath);
        setPath(c.SearchPath);
        std::string found;
        EXPECT_EQ(locate(c.Rule, &found), c.Status);
        if (c.Status == 0) {
            // Windows paths ignore letter case, so the answer may spell the same file differently.
            EXPECT_EQ(_stricmp(found.c_str(), c.Found.string().c_str()), 0) << found;
        }
    }
    // The environment belongs to the whole test program, so the variable must not outlast this
    // case.
    setPath("");
    EXPECT_EQ(scm.Get<StartFn>("scmStop")(&handle, 0), 0u);
}

// Asks for single values of a rule and checks who owns the answers: a string handed out belongs to
// the caller until it is given back, and no two answers share memory.
TEST_F(EndToEnd, RuleValuesAreHandedOutAsCopies)
{
    Services scm;
    int32_t handle = -1;
    ASSERT_EQ(scm.Get<StartFn>("scmStart")(&handle, 0), 0u);
    QueryFn query = scm.Get<QueryFn>("scmVerQueryValue");
    FreeFn release = scm.Get<FreeFn>("scmFreeASCIIZ");
    // Three outcomes are told apart. A key that is there answers 0, even with an empty value; one
    // that is not answers StatusValueAbsent; a malformed rule, such as one naming platform twice,
    // is refused whichever key is asked for. A null Value means that no string may come back.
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
        // Neither null nor a real string, so the check for null below proves that a failing call
        // clears the pointer and does not just leave it alone.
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
        // Asked again while the first, altered string is still held: the text must be unaltered
        // and the address another. Both are given back, as each is a string of its own.
        char *again = nullptr;
        ASSERT_EQ(query(handle, c.Rule, c.Key, &again), 0u);
        EXPECT_STREQ(again, c.Value);
        EXPECT_NE(again, value);
        EXPECT_EQ(release(handle, value), 0u);
        EXPECT_EQ(release(handle, again), 0u);
    }
    EXPECT_EQ(scm.Get<StartFn>("scmStop")(&handle, 0), 0u);
}

// ---- handles ------------------------------------------------------------------

TEST_F(EndToEnd, HandleMisuseIsRefusedWithoutHarm)
{
    // Goes through handles, strings and event logs in turn, mixing valid and invalid use. Valid
    // calls that follow refused ones show that a refusal leaves the rest in working order.
    Services scm;
    StartFn start = scm.Get<StartFn>("scmStart");
    StartFn stop = scm.Get<StartFn>("scmStop");

    // Handles issued on several threads at once are distinct and valid.
    const int threads = 8, each = 40;
    // One list per thread, made before the threads start, so each thread appends to its own and no
    // lock is needed.
    std::vector<std::vector<int32_t>> issued(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it. The rest is captured by
        // reference, which holds because the threads are joined before these variables go.
        workers.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                int32_t h = -1;
                // A failed start is not reported here. It shows as a missing handle in the count
                // below.
                if (start(&h, 0) == 0)
                    issued[t].push_back(h);
            }
        });
    }
    for (std::thread &w : workers)
        w.join();
    // A set drops duplicates, so a handle issued twice or a start that failed leaves fewer than
    // the 8 * 40 = 320 expected.
    std::set<int32_t> distinct;
    for (const auto &list : issued)
        distinct.insert(list.begin(), list.end());
    EXPECT_EQ(distinct.size(), (size_t)(threads * each));
    // 0 and -1 stand for "no handle" in the callers here, so neither may be issued as a real one.
    EXPECT_EQ(distinct.count(0), 0u);
    EXPECT_EQ(distinct.count(-1), 0u);
    for (int32_t h : distinct) {
        // scmStop takes the address of a changeable variable, which an element of a set is not.
        int32_t cell = h;
        EXPECT_EQ(stop(&cell, 0), 0u);
        EXPECT_EQ(stop(&cell, 0), (uint32_t)Morvane_StatusScmBadHandle) << "given back twice";
    }

    int32_t handle = -1;
    ASSERT_EQ(start(&handle, 0), 0u);
    // Besides plain nonsense, two near misses of the one handle still open: its neighbour and the
    // same value with bit 30 flipped. Neither may be taken for it, and the handle itself must
    // still work afterwards.
    for (int32_t bogus : {0, -1, 12345, handle + 1, handle ^ (1 << 30)}) {
        int32_t cell = bogus;
        EXPECT_EQ(stop(&cell, 0), (uint32_t)Morvane_StatusScmBadHandle) << bogus;
    }
    // A null address is a bad argument, told apart from an address that holds a bad handle.
    EXPECT_EQ(stop(nullptr, 0), (uint32_t)Morvane_StatusScmBadArgument);
    EXPECT_EQ(start(nullptr, 0), (uint32_t)Morvane_StatusScmBadArgument);

    // Strings: only what was handed out, and only once.
    QueryFn query = scm.Get<QueryFn>("scmVerQueryValue");
    FreeFn release = scm.Get<FreeFn>("scmFreeASCIIZ");
    char *value = nullptr;
    ASSERT_EQ(query(handle, Rule, "platform", &value), 0u);
    // The same text as the string handed out, so only the address can tell them apart.
    char mine[] = "w3";
    EXPECT_EQ(release(handle, mine), (uint32_t)Morvane_StatusScmNotHandedOut);
    // An address inside a string that was handed out is refused too. None of these refused calls
    // releases the string: giving it back properly still succeeds below.
    EXPECT_EQ(release(handle, value + 1), (uint32_t)Morvane_StatusScmNotHandedOut);
    EXPECT_EQ(release(handle, nullptr), (uint32_t)Morvane_StatusScmBadArgument);
    EXPECT_EQ(release(handle, value), 0u);
    EXPECT_EQ(release(handle, value), (uint32_t)Morvane_StatusScmNotHandedOut);

    // Event logs: a handle closed is refused, and so is a services handle
    // passed for a log.
    SetEnvironmentVariableA(MORVANE_LOG_VARIABLE, Log.string().c_str());
    InstallFn install = scm.Get<InstallFn>("scmEventLogInstall");
    OpenFn open = scm.Get<OpenFn>("scmEventLogOpen");
    CloseFn close = scm.Get<CloseFn>("scmEventLogClose");
    WriteFn write = scm.Get<WriteFn>("scmEventLogWriteTextV");
    // The last argument of the write calls is a pointer to pointers. This gives them a valid
    // address whose first entry is null.
    const uint32_t *none = nullptr;
    int32_t log = 0;
    // A source must be installed before it can be opened, so this comes before the install call
    // below.
    EXPECT_EQ(open(handle, "NotInstalled", &log, MORVANE_LOG_APPEND), (uint32_t)Morvane_StatusScmSourceNotInstalled);
    EXPECT_EQ(install(handle, "bad source!", 0, 0, 1), (uint32_t)Morvane_StatusScmBadSource);
    ASSERT_EQ(install(handle, "E2E", 0, 0, 1), 0u);
    // Another mode than MORVANE_LOG_APPEND is refused, and the refusal does not stand in the way
    // of the proper open that follows.
    EXPECT_EQ(open(handle, "E2E", &log, 1), (uint32_t)Morvane_StatusScmNotSupported);
    ASSERT_EQ(open(handle, "E2E", &log, MORVANE_LOG_APPEND), 0u);
    // Closing sets the variable to 0, so the value is kept here to try the closed handle again.
    int32_t kept = log;
    EXPECT_EQ(write(handle, handle, 1, "", "wrong handle", 0, nullptr, &none), (uint32_t)Morvane_StatusScmBadEventLog);
    // The one write that may reach the file. Its type, 1, shows in the log as "error", as the end
    // of this case checks.
    EXPECT_EQ(write(handle, log, 1, "", "written", 0, nullptr, &none), 0u);
    EXPECT_EQ(close(handle, &log), 0u);
    EXPECT_EQ(log, 0);
    log = kept;
    EXPECT_EQ(close(handle, &log), (uint32_t)Morvane_StatusScmBadEventLog);
    EXPECT_EQ(write(handle, kept, 1, "", "after close", 0, nullptr, &none), (uint32_t)Morvane_StatusScmBadEventLog);

    // A handle given back is refused by every function, even once its slot
    // has been issued again.
    int32_t old = handle;
    ASSERT_EQ(stop(&handle, 0), 0u);
    // Each round takes and returns a handle, so slots are used again and again. Should the old
    // value ever come back, a caller still holding it would reach somebody else's handle.
    for (int i = 0; i < 1100; ++i) {
        int32_t h = -1;
        ASSERT_EQ(start(&h, 0), 0u);
        ASSERT_NE(h, old);
        ASSERT_EQ(stop(&h, 0), 0u);
    }
    value = nullptr;
    // The old handle is tried on the query, locate, install and stop functions, each with
    // otherwise proper arguments, so that nothing but the handle can be the reason for the
    // refusal.
    EXPECT_EQ(query(old, Rule, "platform", &value), (uint32_t)Morvane_StatusScmBadHandle);
    EXPECT_EQ(value, nullptr);
    char *path = nullptr;
    EXPECT_EQ(scm.Get<LocateFn>("scmModLocateFile")(old, nullptr, Rule, &path), (uint32_t)Morvane_StatusScmBadHandle);
    EXPECT_EQ(install(old, "E2E", 0, 0, 1), (uint32_t)Morvane_StatusScmBadHandle);
    EXPECT_EQ(stop(&old, 0), (uint32_t)Morvane_StatusScmBadHandle);
    // Later cases in this program must not write to this case's log.
    SetEnvironmentVariableA(MORVANE_LOG_VARIABLE, nullptr);

    // Of all the write calls above just one may have left a line. The 9 below is the length of ":
    // written", so the line has to end in exactly that text.
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" E2E error pid="), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - 9), ": written");
}

// ---- moving names from one store to another -------------------------------------

// A store file of `count` names in the documented format, in the order the
// store keeps them, local and remote, with texts outside ASCII.
std::string StoreOfNames(int count)
{
    // The names carry five digits with leading zeros so that their order as text is their order as
    // numbers, which is the order the store keeps. That holds up to 100000 names.
    std::string text = "# dbnames store 1\r\n";
    for (int i = 0; i < count; ++i) {
        // For i = 9999 the line reads Name09999, remote since 9999 divides by 3, and host8.example
        // since 9999 = 97 * 103 + 8. Longer texts need a larger buffer, as snprintf would cut the
        // line short.
        char line[160];
        snprintf(line, sizeof line, "Name%05d\t%s\thost%d.example\tcaf\xe9 %d; 'quoted' \"too\"\r\n", i,
                 i % 3 == 0 ? "remote" : "local", i % 97, i);
        text += line;
    }
    return text + "# end " + std::to_string(count) + "\r\n";
}

// Takes the names from store to file to a second store and compares bytes at both ends, so order,
// line ends and characters outside ASCII all have to survive.
TEST_F(EndToEnd, ExportThenImportCarriesTenThousandNamesExactly)
{
    LayOutAll();
    const std::string names = StoreOfNames(10000);
    // Written straight into the store's place, not added by commands. The text must therefore be
    // just as the store would write it, or the export could not equal it.
    WriteFile(Store, names);
    const fs::path file = Root / "moved.txt";
    Outcome exported = Run({"export", file.string()});
    EXPECT_EQ(exported.Exit, 0u) << exported.Err;
    EXPECT_EQ(exported.Out, "exported 10000 names to " + file.string() + "\n");
    // Compared inside EXPECT_TRUE, so that a difference does not print both texts of ten thousand
    // lines.
    EXPECT_TRUE(ReadFile(file) == names) << "the export is not the store's own text";

    // Into an empty store elsewhere: the same names, the same bytes.
    const fs::path other = Root / "other" / "store.txt";
    fs::create_directories(other.parent_path());
    // Later runs use the second store, which does not exist yet. Its folder does, as dbnames
    // creates none.
    Vars["DBNAMES_STORE"] = other.string();
    Outcome imported = Run({"import", file.string()});
    EXPECT_EQ(imported.Exit, 0u) << imported.Err;
    EXPECT_EQ(imported.Out, "imported 10000 names from " + file.string() + "\n");
    EXPECT_TRUE(ReadFile(other) == names) << "the imported store differs from the one exported";
    // The multiples of 3 from 0 to 9999 are remote: 9999 / 3 + 1 = 3334.
    EXPECT_EQ(Run({"count", "--remote"}).Out, "3334\n");
    EXPECT_EQ(Run({"info", "name09999"}).Out,
              "name: Name09999\nlocation: remote\nhost: host8.example\ninfo: caf\xe9 9999; 'quoted' \"too\"\n");
}

// An import is all or nothing: one name that exists already keeps the others out as well.
TEST_F(EndToEnd, ImportThatConflictsChangesNothingAndSaysWhy)
{
    LayOutAll();
    ASSERT_EQ(Run({"add", "Payroll"}).Exit, 0u);
    ASSERT_EQ(Run({"add", "hr", "--remote"}).Exit, 0u);
    const std::string before = ReadFile(Store);
    const fs::path file = Root / "incoming.txt";
    // HR and PAYROLL clash with names of the store despite another letter case and the other
    // location. The new names alpha and zeta stand before and after them, so an import that
    // stopped halfway would leave alpha behind.
    WriteFile(file, "# dbnames store 1\nalpha\tlocal\th\t\nHR\tlocal\th\t\nPAYROLL\tremote\th\t\nzeta\tlocal\th\t\n# end 4\n");
    Outcome o = Run({"import", file.string()});
    EXPECT_EQ(o.Exit, 1u);
    EXPECT_EQ(o.Out, "");
    // The clashing names are listed as the file spells them, not as the store does.
    EXPECT_EQ(o.Err, "dbnames import: 8203 StatusDbnNameExists: a database name of that name exists already\n"
                     "dbnames: 2 names of " + file.string() + " are in the store already, so none was imported:\n"
                     "dbnames: in the store already: HR\ndbnames: in the store already: PAYROLL\n");
    EXPECT_TRUE(ReadFile(Store) == before);
    // Lists local names, so hr does not appear; alpha and zeta would, had they been taken in.
    EXPECT_EQ(Run({"list"}).Out, "Payroll\n");

    // A file that is not a store names its line; an export never
    // overwrites a file; neither changes the store.
    const fs::path bad = Root / "bad.txt";
    // The location in the second line is invalid. The message is expected to name that line and to
    // show its tabs as \x09.
    WriteFile(bad, "# dbnames store 1\r\nx\tnowhere\th\t\r\n# end 1\r\n");
    // These strings have names of their own because the steps hold bare pointers into them, so
    // they must live until ExpectSteps returns.
    const std::string absent = (Root / "absent.txt").string();
    const std::string notStore = "dbnames import: " + bad.string() +
                                 " is not a store file: line 2: the location is neither local nor remote: "
                                 "x\\x09nowhere\\x09h\\x09; nothing was imported\n";
    const std::string notThere = "dbnames import: " + absent +
                                 ": it cannot be opened for reading (OS status 2); nothing was imported\n";
    const std::string exists = "dbnames export: " + bad.string() + ": it exists already; nothing was written\n";
    const CommandStep steps[] = {
        {{"import", bad.string()}, 1, "", notStore.c_str()},
        {{"import", absent}, 1, "", notThere.c_str()},
        {{"export", bad.string()}, 1, "", exists.c_str()},
    };
    ExpectSteps(steps, [this](const std::vector<std::string> &args) { return Run(args); });
    // The refused export must not have emptied or replaced the file that was in its way.
    EXPECT_EQ(ReadFile(bad), "# dbnames store 1\r\nx\tnowhere\th\t\r\n# end 1\r\n");
    EXPECT_TRUE(ReadFile(Store) == before);
}

// ---- the store under a process killed mid-update ---------------------------------

// The files of a directory with their sizes.
std::map<std::string, DWORD> Listing(const fs::path &dir)
{
    // Sizes come from the directory search, so no file is opened and the process writing them is
    // not disturbed. The low half of a size is enough for files below 4 GB. A folder that cannot
    // be searched gives an empty map.
    std::map<std::string, DWORD> files;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((dir.string() + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return files;
    do {
        // Leaves out subfolders, and with them the entries "." and "..".
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files[entry.cFileName] = entry.nFileSizeLow;
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return files;
}

// Kills a process while it changes one name of a large store, several times over, and checks after
// each kill that the store holds the old contents or the new ones whole and can still be read.
TEST_F(EndToEnd, StoreSurvivesAProcessKilledInTheMiddleOfAnUpdate)
{
    LayOutAll();
    // A store large enough that writing it takes a while: the window in
    // which the new file exists but has not yet replaced the old one.
    const int names = 2500;
    // About 2.5 MB: 2500 lines with a text of 1000 characters each. TARGET, the name to be
    // changed, sorts after N0000 to N2499 and so stands last; the end line counts it too, hence
    // names + 1.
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

    // The text TARGET must have at this point. It moves on only when an attempt finished its
    // change before the kill.
    std::string current = "v0";
    int killedMidway = 0;
    // Where a kill lands is a matter of timing, so there are up to twelve attempts, ending early
    // once two have struck while the store was being written.
    for (int attempt = 1; attempt <= 12 && killedMidway < 2; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        std::string before = ReadFile(Store);
        std::string next = "v" + std::to_string(attempt);
        // Started directly and not through Run, which would wait for the end and leave nothing to
        // kill.
        Process p(Root / "app" / "dbnames.exe", {"set-info", "TARGET", next}, Vars, Root / "scratch");
        ASSERT_TRUE(p.Started);
        // Killed at the first sign of writing: a file appears beside the
        // store, or the store itself changes size.
        const std::map<std::string, DWORD> untouched = Listing(Store.parent_path());
        bool seen = false;
        // Polls until the folder changes or the process ends by itself. In the second case seen
        // stays false and the attempt does not count as a kill midway.
        while (WaitForSingleObject(p.Info.hProcess, 0) == WAIT_TIMEOUT) {
            if (Listing(Store.parent_path()) != untouched) {
                seen = true;
                break;
            }
            Sleep(0);  // leave the writer its share of a small machine
        }
        p.Kill();
        // Kill has waited for the end, so nothing is writing any more when the store is read.
        std::string after = ReadFile(Store);
        Outcome info = Run({"info", "TARGET"});
        ASSERT_EQ(info.Exit, 0u) << info.Err;
        // Old contents or new, never anything between.
        if (after == before) {
            EXPECT_NE(info.Out.find("info: " + current + "\n"), std::string::npos) << info.Out;
            // Adds one if writing had been seen. The store still being the old one then means that
            // the kill came before the new contents took its place.
            killedMidway += seen;
        } else {
            EXPECT_NE(info.Out.find("info: " + next + "\n"), std::string::npos) << info.Out;
            // The text of TARGET is all that may differ, so the size changes by the difference of
            // the two texts: from v9 to v10 it grows by one byte.
            EXPECT_EQ(after.size(), before.size() + next.size() - current.size());
            current = next;
        }
        // A store cut short would give another count, even if TARGET could still be read.
        EXPECT_EQ(Run({"count"}).Out, std::to_string(names + 1) + "\n");
    }
    // Without one such kill the checks above would have passed without testing what this case is
    // about.
    EXPECT_GE(killedMidway, 1) << "no attempt was killed while the new store was being written";
    // A leftover new file is no obstacle to the next change.
    EXPECT_EQ(Run({"set-info", "TARGET", "final"}).Exit, 0u);
    EXPECT_NE(Run({"info", "TARGET"}).Out.find("info: final\n"), std::string::npos);
    // The next writer removed what the killed ones left: the store and its
    // lock file are all that remain.
    std::map<std::string, DWORD> left = Listing(Store.parent_path());
    // Only the names matter here, not the sizes. The lock file is meant to stay.
    std::set<std::string> remaining;
    for (const auto &f : left)
        remaining.insert(f.first);
    EXPECT_EQ(remaining, (std::set<std::string>{"store.txt", "store.txt.lock"}));
}

// ---- many processes at once ---------------------------------------------------------

const std::string Stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)";

// Eight processes at a time add a name each, four rounds over. An update based on a stale copy of
// the store would drop a name that another process had just added.
TEST_F(EndToEnd, EightProcessesChangingTheStoreAtOnceLoseNothing)
{
    LayOutAll();
    const int lanes = 8, rounds = 4;
    std::set<std::string> expected;
    for (int r = 0; r < rounds; ++r) {
        // Held by pointer because a Process closes its handles when it goes, so a copy would close
        // them a second time.
        std::vector<std::unique_ptr<Process>> running;
        for (int lane = 0; lane < lanes; ++lane) {
            std::string name = "lane" + std::to_string(lane) + "-r" + std::to_string(r);
            expected.insert(name);
            running.emplace_back(new Process(Root / "app" / "dbnames.exe",
                                             {"add", name, "--info", "round " + std::to_string(r)}, Vars,
                                             Root / "scratch"));
        }
        // Reached once the whole round has been started, so that its processes overlap. The next
        // round begins after the last of these has ended.
        for (auto &p : running) {
            EXPECT_EQ(p->Wait(), 0u) << p->Err();
            EXPECT_EQ(p->Err(), "");
        }
    }
    Outcome list = Run({"list"});
    ASSERT_EQ(list.Exit, 0u);
    // The set shows missing or foreign names. The count beside it shows a name listed twice, which
    // the set would hide.
    std::vector<std::string> listed = LinesOf(list.Out);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
    EXPECT_EQ(listed.size(), expected.size());

    std::set<std::string> logged;
    // Matches one digit for lane and round, so more than ten of either needs a wider pattern.
    std::regex line(Stamp + R"( DBNames information pid=\d+: added (lane\d-r\d) \(local, host localhost\))");
    for (const std::string &l : LogLines()) {
        std::smatch m;
        // After a failed match m is empty, so the line is reported once and not looked at further.
        EXPECT_TRUE(std::regex_match(l, m, line)) << "torn or foreign line: " << l;
        if (!m.empty()) {
            EXPECT_TRUE(logged.insert(m[1]).second) << "logged twice: " << l;
        }
    }
    EXPECT_EQ(logged, expected);
}

// What one log-writing process writes: lines long enough that an
// interleaved or partial write would show.
std::string Payload(int lane, int thread, int seq)
{
    // The writing process and the checking one both build this text from the same three numbers,
    // so nothing has to be passed between them. The percent signs must arrive as they are: a log
    // that took its text for a printf format would garble them.
    std::string head = "lane=" + std::to_string(lane) + " thread=" + std::to_string(thread) + " seq=" +
                       std::to_string(seq) + " %s%n%x ";
    // The filler is 200 to 3199 characters long and its letter varies: lane 1, thread 0, seq 0
    // gives 331 times "b". A mix of two lines therefore matches neither.
    return head + std::string(200 + (lane * 131 + thread * 17 + seq * 7) % 3000, (char)('a' + (lane + seq) % 26));
}

// Shared by the writers and the check: with 8 processes the log must hold 8 * 2 * 60 = 960 lines.
const int WriterThreads = 2, WriterLines = 60;

// The body of a child process, entered from main without GoogleTest. Its result is the exit code:
// 0 for success, 10 when morvane.dll does not load, 11 when the log cannot be opened, 12 when a
// write failed.
int LogWriter(int lane, const char *logPath)
{
    SetEnvironmentVariableA(MORVANE_LOG_VARIABLE, logPath);
    HMODULE module = LoadLibraryA(Built("morvane.dll").string().c_str());
    if (module == nullptr)
        return 10;
    auto start = (StartFn)(void *)GetProcAddress(module, "scmStart");
    auto install = (InstallFn)(void *)GetProcAddress(module, "scmEventLogInstall");
    auto open = (OpenFn)(void *)GetProcAddress(module, "scmEventLogOpen");
    auto write = (WriteFn)(void *)GetProcAddress(module, "scmEventLogWriteTextV");
    int32_t handle = -1, log = 0;
    // The order counts: the handle from scmStart is needed by the other two, and the source must
    // be installed before it is opened. The first failure skips the rest.
    if (start(&handle, 0) != 0 || install(handle, "Writer", 0, 0, 1) != 0 ||
        open(handle, "Writer", &log, MORVANE_LOG_APPEND) != 0)
        return 11;
    // Counted by both threads at once, hence atomic.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < WriterThreads; ++t) {
        // The threads share one services handle and one log handle, so writes collide within a
        // process as well as between processes.
        threads.emplace_back([&, t] {
            const uint32_t *none = nullptr;
            for (int s = 0; s < WriterLines; ++s) {
                // Type 4 appears in the log as "information", which the pattern in the checking
                // case expects.
                if (write(handle, log, 4, "", Payload(lane, t, s).c_str(), 0, nullptr, &none) != 0)
                    ++failures;
            }
        });
    }
    // The threads use local variables of this function by reference, so they must end before it
    // returns.
    for (std::thread &t : threads)
        t.join();
    return failures == 0 ? 0 : 12;
}

TEST_F(EndToEnd, EightProcessesWritingTheLogAtOnceLeaveWholeLines)
{
    const int lanes = 8;
    // The writers are this test program itself, started again with the arguments that main
    // recognises.
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::vector<std::unique_ptr<Process>> writers;
    for (int lane = 0; lane < lanes; ++lane)
        writers.emplace_back(new Process(self, {"--log-writer", std::to_string(lane), Log.string()}, Vars,
                                         Root / "scratch"));
    // Waits for all writers before the log is read, so that a line still being written is not
    // taken for a torn one.
    for (auto &w : writers)
        EXPECT_EQ(w->Wait(), 0u) << w->Err();

    // Lane, thread and number stand in the text, so no two payloads are equal and the set keeps
    // all 960.
    std::set<std::string> wanted;
    for (int lane = 0; lane < lanes; ++lane)
        for (int t = 0; t < WriterThreads; ++t)
            for (int s = 0; s < WriterLines; ++s)
                wanted.insert(Payload(lane, t, s));
    std::regex shape(Stamp + R"( Writer information pid=\d+: (.*))");
    std::set<std::string> seen;
    std::vector<std::string> lines = LogLines();
    for (const std::string &l : lines) {
        std::smatch m;
        // Fatal, since one torn line usually means many more. The messages are cut to 120
        // characters because a line can be over 3000 long.
        ASSERT_TRUE(std::regex_match(l, m, shape)) << "torn line: " << l.substr(0, 120);
        EXPECT_EQ(wanted.count(m[1]), 1u) << "torn text: " << l.substr(0, 120);
        seen.insert(m[1]);
    }
    // The count finds lines written twice, which the set below cannot show; the set finds lines
    // that are missing.
    EXPECT_EQ(lines.size(), wanted.size());
    EXPECT_EQ(seen, wanted);
}

}  // namespace

// Runs either as a log writer for the case above or as the test program. The check comes before
// GoogleTest is set up, so a writer runs no tests and cannot start writers of its own.
int main(int argc, char **argv)
{
    // Four counts the program's own name, the switch, the lane and the path of the log.
    if (argc == 4 && strcmp(argv[1], "--log-writer") == 0)
        return LogWriter(atoi(argv[2]), argv[3]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
