// The command line a person expects, as one table of command lines run in
// order against one store, with their output and exit codes; then the
// cases that need a folder of their own.
#include <nlohmann/json.hpp>

#include "app_folder.h"
#include "status_lines.h"

namespace {

class CommandLine : public AppFolder {};

TEST_F(CommandLine, BehavesAsAPersonExpects)
{
    LayOutAll();
    const std::string tooLong = "dbnames add: 8202 StatusDbnBadName: a database name is 1 to 32 letters, digits or _ - . $\n"
                                "dbnames: NAME \"" + std::string(33, 'n') +
                                "\" is 33 characters long, past the 32 a name may have\n";
    const CommandStep steps[] = {
        // One command's usage, two ways.
        {{"help", "add"}, 0, "usage: dbnames add NAME [--remote] [--host HOST] [--info TEXT]\n  add a database name; --host defaults to localhost\n", ""},
        {{"add", "--help"}, 0, "usage: dbnames add NAME [--remote] [--host HOST] [--info TEXT]\n  add a database name; --host defaults to localhost\n", ""},
        {{"doctor", "--help"}, 0, "usage: dbnames doctor [--json]\n  why a call binds or does not, step by step\n", ""},
        // Usage errors: one line each, pointing to the help.
        {{}, 2, "", "dbnames: no command given; see dbnames --help\n"},
        {{"lsit"}, 2, "", "dbnames: unknown command lsit; did you mean list?; see dbnames --help\n"},
        {{"reanme", "a", "b"}, 2, "", "dbnames: unknown command reanme; did you mean rename?; see dbnames --help\n"},
        {{"dcotor"}, 2, "", "dbnames: unknown command dcotor; did you mean doctor?; see dbnames --help\n"},
        {{"frobnicate"}, 2, "", "dbnames: unknown command frobnicate; see dbnames --help\n"},
        {{"help", "frobnicate"}, 2, "", "dbnames: no command frobnicate to help with; see dbnames --help\n"},
        {{"rename", "only-one"}, 2, "",
         "dbnames: wrong number of arguments for rename (usage: dbnames rename OLD NEW); see dbnames --help\n"},
        {{"drop", "x", "--remote"}, 2, "", "dbnames: --remote does not apply to drop; see dbnames --help\n"},
        {{"add", "x", "--host"}, 2, "", "dbnames: --host needs a value; see dbnames --help\n"},
        {{"list", "--colour"}, 2, "", "dbnames: unknown option --colour for list; see dbnames --help\n"},
        // "--" ends the options: a name that starts with "--" can be added and dropped.
        {{"add", "--", "--odd"}, 0, "added --odd\n", ""},
        {{"add", "--", "--remote"}, 0, "added --remote\n", ""},
        {{"list"}, 0, "--odd\n--remote\n", ""},
        {{"drop", "--odd"}, 2, "", "dbnames: unknown option --odd for drop; see dbnames --help\n"},
        {{"drop", "--", "--odd"}, 0, "dropped --odd\n", ""},
        {{"drop", "--", "--REMOTE"}, 0, "dropped --remote\n", ""},
        // info, drop and rename print the spelling stored, not the one typed.
        {{"add", "PayRoll", "--host", "db7.example"}, 0, "added PayRoll\n", ""},
        {{"info", "payroll"}, 0, "name: PayRoll\nlocation: local\nhost: db7.example\ninfo: \n", ""},
        {{"set-info", "PAYROLL", "monthly"}, 0, "set the information of PayRoll\n", ""},
        {{"rename", "payroll", "Wages"}, 0, "renamed PayRoll to Wages\n", ""},
        {{"drop", "WAGES"}, 0, "dropped Wages\n", ""},
        // A failure of the caller's making names its status and no more.
        {{"drop", "WAGES"}, 1, "", "dbnames drop: 8204 StatusDbnNotFound: no database name of that name\n"},
        // A refused name or text: which argument, and the limit it broke.
        {{"add", "bad name!"}, 1, "",
         "dbnames add: 8202 StatusDbnBadName: a database name is 1 to 32 letters, digits or _ - . $\n"
         "dbnames: NAME \"bad name!\" holds \" \" at character 4, which a name may not hold\n"},
        {{"add", std::string(33, 'n')}, 1, "",
         tooLong.c_str()},
        {{"add", "Kept"}, 0, "added Kept\n", ""},
        {{"rename", "kept", "new\tname"}, 1, "",
         "dbnames rename: 8202 StatusDbnBadName: a database name is 1 to 32 letters, digits or _ - . $\n"
         "dbnames: NEW \"new\\x09name\" holds 0x09 at character 4, which a name may not hold\n"},
        {{"add", "x", "--host", std::string(256, 'h')}, 1, "",
         "dbnames add: 8206 StatusDbnBadText: a host or an information text is too long or holds a control "
         "character\n"
         "dbnames: --host is 256 characters long, past the 255 it may have\n"},
        {{"set-info", "kept", "two\nlines"}, 1, "",
         "dbnames set-info: 8206 StatusDbnBadText: a host or an information text is too long or holds a control "
         "character\n"
         "dbnames: TEXT holds the control character 0x0A at character 4\n"},
        {{"drop", "kept"}, 0, "dropped Kept\n", ""},
        // Commands and options in any letter case, as Windows commands are.
        {{"ADD", "Upper", "--REMOTE", "--Host", "up.example"}, 0, "added Upper\n", ""},
        {{"LIST", "--Remote"}, 0, "Upper\n", ""},
        {{"Drop", "upper"}, 0, "dropped Upper\n", ""},
        {{"DOCTOR", "--HELP"}, 0, "usage: dbnames doctor [--json]\n  why a call binds or does not, step by step\n", ""},
        {{"add", "/?"}, 0, "usage: dbnames add NAME [--remote] [--host HOST] [--info TEXT]\n  add a database name; --host defaults to localhost\n", ""},
        {{"Lsit"}, 2, "", "dbnames: unknown command Lsit; did you mean list?; see dbnames --help\n"},
        {{"count"}, 0, "0\n", ""},
    };
    ExpectSteps(steps, [this](const std::vector<std::string> &args) { return Run(args); });
}

// Output that cannot be written whole (a full disk) is a failure told on
// stderr, whether it is cut short midway (a long list) or at the end.
TEST_F(CommandLine, OutputThatCannotBeWrittenWholeIsAFailure)
{
    LayOutAll();
    const fs::path full = "Z:\\dev\\full";
    HANDLE probe = CreateFileW(full.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(probe, INVALID_HANDLE_VALUE) << "Z:\\dev\\full does not open: " << GetLastError();
    CloseHandle(probe);
    std::string store = "# dbnames store 1\r\n";
    for (int i = 0; i < 3000; ++i)
        store += "name" + std::to_string(i) + "\tlocal\th\t\r\n";
    WriteFile(Store, store + "# end 3000\r\n");
    for (std::vector<std::string> args : {std::vector<std::string>{"list"}, {"list", "--long"}, {"list", "--json"},
                                          {"count"}, {"info", "name7"}, {"info", "name7", "--json"}, {"help"},
                                          {"--version"}, {"version"}, {"doctor"}, {"doctor", "--json"},
                                          {"export", (Root / "exported.txt").string()}, {"add", "Added"}}) {
        SCOPED_TRACE(args[0]);
        Outcome o = RunInto(full, args);
        EXPECT_EQ(o.Exit, 1u);
        EXPECT_EQ(o.Err.rfind("dbnames: the output could not be written whole (", 0), 0u) << o.Err;
    }
    // The change was made, the file written; only their report was lost.
    EXPECT_EQ(Run({"info", "added"}).Exit, 0u);
    std::string exported = ReadFile(Root / "exported.txt");
    EXPECT_EQ(exported.size(), store.size() + 12);
    EXPECT_TRUE(exported.size() > 12 && exported.compare(exported.size() - 12, 12, "# end 3000\r\n") == 0);
    // A command line not understood keeps its own exit code.
    EXPECT_EQ(RunInto(full, {"frobnicate"}).Exit, 2u);
}

// A store that never ends is refused within the store's size limit by
// every command that reads it: exit code 1, soon, and no memory exhausted.
TEST_F(CommandLine, EndlessStoreIsRefusedQuickly)
{
    LayOutAll();
    const fs::path endless = Here() / "endless.txt";
    Vars["DBNAMES_STORE"] = endless.string();
    for (std::vector<std::string> args : {std::vector<std::string>{"count"}, {"list"}, {"add", "x"}, {"doctor"},
                                          {"export", (Root / "out.txt").string()},
                                          {"import", endless.string()}}) {
        SCOPED_TRACE(args[0]);
        ULONGLONG start = GetTickCount64();
        Outcome o = Run(args);
        ULONGLONG took = GetTickCount64() - start;
        EXPECT_EQ(o.Exit, 1u) << o.Out << o.Err;
        EXPECT_LT(took, 10000u);
        EXPECT_EQ(o.Err.find("bad_alloc"), std::string::npos) << o.Err;
        EXPECT_NE(o.Err + o.Out, "");
    }
    EXPECT_FALSE(fs::exists(Root / "out.txt"));
    // version reports it and still answers.
    Outcome version = Run({"version"});
    EXPECT_EQ(version.Exit, 0u);
    EXPECT_NE(version.Out.find("\n[no] store: it cannot be read: 8207 "), std::string::npos) << version.Out;
}

// Where the store is when DBNAMES_STORE does not say: the help names the
// rule and the file it gives for this user.
TEST_F(CommandLine, HelpSaysWhereTheStoreIsWhenNothingNamesIt)
{
    LayOutAll();
    const std::string line = "DBNAMES_STORE is not set here, so the store is ";
    Outcome named = Run({"--help"});
    EXPECT_NE(named.Out.find("when it is not set, %LOCALAPPDATA%\\Tessaly\\dbnames.txt;\n"), std::string::npos)
        << named.Out;
    EXPECT_EQ(named.Out.find(line), std::string::npos) << named.Out;
    Vars["DBNAMES_STORE"] = "";
    Vars["LOCALAPPDATA"] = (Root / "local").string();
    Outcome unset = Run({"--help"});
    EXPECT_EQ(unset.Exit, 0u);
    EXPECT_NE(unset.Out.find("\n" + line + (Root / "local" / "Tessaly" / "dbnames.txt").string() + ".\n"),
              std::string::npos)
        << unset.Out;
    // It is the store the commands then use.
    EXPECT_EQ(Run({"add", "Sales"}).Exit, 0u);
    EXPECT_TRUE(fs::exists(Root / "local" / "Tessaly" / "dbnames.txt"));
}

// Counts in words agree with the number: one name, two names.
TEST_F(CommandLine, CountsAreWordedForOneAndForMany)
{
    LayOutAll();
    const fs::path file = Root / "one.txt";
    EXPECT_EQ(Run({"add", "Sales"}).Exit, 0u);
    Outcome one = Run({"version"});
    EXPECT_NE(one.Out.find("[ok] store: it holds 1 name (1 local, 0 remote)\n"), std::string::npos) << one.Out;
    EXPECT_EQ(Run({"export", file.string()}).Out, "exported 1 name to " + file.string() + "\n");
    Outcome again = Run({"import", file.string()});
    EXPECT_EQ(again.Exit, 1u);
    EXPECT_NE(again.Err.find("dbnames: 1 name of " + file.string() + " is in the store already, so none was imported:\n"),
              std::string::npos)
        << again.Err;
    EXPECT_EQ(Run({"drop", "Sales"}).Exit, 0u);
    EXPECT_EQ(Run({"import", file.string()}).Out, "imported 1 name from " + file.string() + "\n");
    EXPECT_EQ(Run({"add", "Far", "--remote"}).Exit, 0u);
    Outcome two = Run({"version"});
    EXPECT_NE(two.Out.find("[ok] store: it holds 2 names (1 local, 1 remote)\n"), std::string::npos) << two.Out;
}

// Help, however it is asked for, is the one usage text.
TEST_F(CommandLine, HelpAnswersToEverySpellingOfIt)
{
    LayOutAll();
    Outcome usage = Run({"help"});
    ASSERT_EQ(usage.Exit, 0u);
    ASSERT_EQ(usage.Out.rfind("usage: dbnames COMMAND [ARGUMENTS]\n", 0), 0u) << usage.Out;
    for (std::vector<std::string> asked : {std::vector<std::string>{"--help"}, {"-h"}, {"/?"}, {"HELP"}, {"--Help"},
                                           {"help", "--help"}}) {
        SCOPED_TRACE(asked[0]);
        Outcome o = Run(asked);
        EXPECT_EQ(o.Exit, 0u);
        EXPECT_EQ(o.Out, usage.Out);
        EXPECT_EQ(o.Err, "");
    }
    EXPECT_EQ(Run({"--help", "RENAME"}).Out, "usage: dbnames rename OLD NEW\n  rename a database name\n");
}

// One argument too many is refused the same way by every command, before
// anything is done.
TEST_F(CommandLine, ExtraArgumentsAreRefusedByEveryCommand)
{
    LayOutAll();
    const struct {
        std::vector<std::string> Args;
        const char *Usage;
    } cases[] = {
        {{"list", "x"}, "list [--remote] [--long] [--json]"},
        {{"count", "x"}, "count [--remote]"},
        {{"add", "a", "x"}, "add NAME [--remote] [--host HOST] [--info TEXT]"},
        {{"drop", "a", "x"}, "drop NAME"},
        {{"rename", "a", "b", "x"}, "rename OLD NEW"},
        {{"info", "a", "x"}, "info NAME [--json]"},
        {{"set-info", "a", "t", "x"}, "set-info NAME TEXT"},
        {{"host", "a", "x"}, "host NAME"},
        {{"export", "f", "x"}, "export FILE"},
        {{"import", "f", "x"}, "import FILE"},
        {{"version", "x"}, "version"},
        {{"doctor", "x"}, "doctor [--json]"},
        {{"help", "add", "x"}, "help [COMMAND]"},
        {{"--version", "x"}, "--version"},
        {{"--VERSION", "x"}, "--version"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Args[0]);
        Outcome o = Run(c.Args);
        EXPECT_EQ(o.Exit, 2u);
        EXPECT_EQ(o.Out, "");
        EXPECT_EQ(o.Err, "dbnames: wrong number of arguments for " + std::string(c.Usage).substr(0, std::string(c.Usage).find(' ')) +
                             " (usage: dbnames " + c.Usage + "); see dbnames --help\n");
    }
    EXPECT_FALSE(fs::exists(Store)) << "a refused command changed the store";
    EXPECT_FALSE(fs::exists(App / "f")) << "a refused export wrote a file";
}

TEST_F(CommandLine, VersionsNameProgramLibraryComponentStoreAndLog)
{
    LayOutAll();
    Outcome v = Run({"--version"});
    EXPECT_EQ(v.Exit, 0u) << v.Err;
    std::vector<std::string> lines = LinesOf(v.Out);
    ASSERT_EQ(lines.size(), 3u) << v.Out;
    EXPECT_EQ(lines[0].rfind("dbnames ", 0), 0u);
    EXPECT_NE(lines[0].find('.'), std::string::npos) << lines[0];
    // Each string says what it is.
    EXPECT_EQ(lines[1].rfind("library: " + (App / "qarnith.dll").string() + ", file version ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(", identification string @(#);"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(";type=dbn;"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "component: Sample Database Names Component 1.20, identification string "
                        "@(#);producer=Tessaly Software, Inc.;platform=w3;type=DIF;version=1.20;desc=Sample Database "
                        "Names Component");
    Outcome version = Run({"version"});
    EXPECT_EQ(version.Out, "component: Sample Database Names Component 1.20\n[ok] store file: " + Store.string() +
                               "\n[ok] store: it does not exist yet: it holds no names\n"
                               "[ok] store: it can be changed\nevent log: " +
                               Log.string() + ", writable\n");
    // A log that cannot be written is said so.
    WriteFile(Root / "log" / "readonly.log", "");
    SetFileAttributesA((Root / "log" / "readonly.log").string().c_str(), FILE_ATTRIBUTE_READONLY);
    Vars["MORVANE_LOG"] = (Root / "log" / "readonly.log").string();
    Outcome readOnly = Run({"version"});
    EXPECT_NE((readOnly.Out + readOnly.Err).find((Root / "log" / "readonly.log").string()), std::string::npos)
        << readOnly.Out << readOnly.Err;
    SetFileAttributesA((Root / "log" / "readonly.log").string().c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Text the ANSI code page cannot hold is refused whole; text it can hold
// arrives as typed.
TEST_F(CommandLine, NonAnsiArgumentsAreRefusedNeverStoredAltered)
{
    LayOutAll();
    const std::wstring outside = L"caf\u00e9 \u03a9mega";  // Omega: in no Western code page
    BOOL defaulted = FALSE;
    char probe[16];
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, L"\u03a9", 1, probe, sizeof probe, nullptr, &defaulted);
    if (GetACP() == CP_UTF8 || !defaulted)
        GTEST_SKIP() << "the ANSI code page " << GetACP() << " holds U+03A9";
    Outcome refused = RunWide({L"add", L"GREEK", L"--info", outside});
    EXPECT_EQ(refused.Exit, 2u);
    EXPECT_EQ(refused.Out, "");
    EXPECT_NE(refused.Err.find("U+03A9"), std::string::npos) << refused.Err;
    EXPECT_NE(refused.Err.find("cannot hold"), std::string::npos) << refused.Err;
    EXPECT_FALSE(fs::exists(Store)) << "something was stored";
    Outcome name = RunWide({L"add", L"\u03a9"});
    EXPECT_EQ(name.Exit, 2u);
    EXPECT_FALSE(fs::exists(Store));

    const std::wstring inside = L"caf\u00e9 cr\u00e8me";
    Outcome added = RunWide({L"add", L"FRENCH", L"--info", inside});
    EXPECT_EQ(added.Exit, 0u) << added.Err;
    Outcome info = Run({"info", "french"});
    EXPECT_EQ(info.Out, "name: FRENCH\nlocation: local\nhost: localhost\ninfo: " + Narrow(inside) + "\n");
    EXPECT_NE(ReadFile(Store).find(Narrow(inside)), std::string::npos);
}

// Failures whose cause is a file name the file; failed calls point to
// the doctor; a failed load says which file did not load.
TEST_F(CommandLine, FailuresNameTheirFileAndPointToTheDoctor)
{
    struct Case {
        const char *Name;
        const char *LeftOut;  // the application folder's file left out, or null
        const char *Extra;   // a fixture laid out beside them, or null
        std::string Store;   // the store's contents, or "" for none
        std::vector<std::string> Parts;  // in stderr, "{app}" and "{store}" replaced
    };
    const std::string good = "# dbnames store 1\r\nA\tlocal\th\t\r\n# end 1\r\n";
    const Case cases[] = {
        {"no morvane.dll", "morvane.dll", nullptr, "",
         {"dbnames count: " + LibraryStatusLine(8020) + "\n",
          "dbnames: morvane.dll was not found; searched: {app}; ", "dbnames: run dbnames doctor to see why\n"}},
        {"component that does not load", "dbnsample.dll", "needshelper.dll", "",
         {"dbnames count: 8020 StatusLoadFailed",
          "dbnames: the component {app}\\needshelper.dll did not load (OS status 126)\n",
          "dbnames: run dbnames doctor to see why\n"}},
        {"no component of the versions asked for", "dbnsample.dll", "toonew.dll", "",
         {"dbnames count: 8120 StatusScmNoMatch",
          "dbnames: passed over {app}\\toonew.dll: version above the range (type DIF, version 2.00)\n",
          "dbnames: run dbnames doctor to see why\n"}},
        {"corrupt store", nullptr, nullptr,
         "# dbnames store 1\r\nA\tlocal\th\t\r\nB\tsomewhere\th\t\r\n# end 2\r\n",
         {"dbnames count: 8207 StatusDbnStoreCorrupt", "dbnames: the store is {store}\n",
          "dbnames: store: it cannot be read: 8207 the store file is not a valid store; line 3: the location is "
          "neither local nor remote: B\\x09somewhere\\x09h\\x09\n",
          "dbnames: run dbnames doctor to see why\n"}},
        {"cut store", nullptr, nullptr,
         good.substr(0, good.size() - 11),
         {"dbnames count: 8207 StatusDbnStoreCorrupt", "dbnames: the store is {store}\n",
          "(the file was cut short)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        std::error_code ignored;
        fs::remove_all(App, ignored);
        fs::create_directories(App);
        LayOutWithout(c.LeftOut);
        if (c.Extra != nullptr)
            Place(Fixture(c.Extra), c.Extra);
        fs::remove(Store, ignored);
        if (!c.Store.empty())
            WriteFile(Store, c.Store);
        Outcome o = Run({"count"});
        EXPECT_EQ(o.Exit, 1u);
        EXPECT_EQ(o.Out, "");
        for (std::string part : c.Parts) {
            for (auto [key, value] : {std::pair<std::string, std::string>{"{app}", App.string()}, {"{store}", Store.string()}}) {
                for (size_t at; (at = part.find(key)) != std::string::npos;)
                    part.replace(at, key.size(), value);
            }
            EXPECT_NE(o.Err.find(part), std::string::npos) << "missing: " << part << "\nin: " << o.Err;
        }
    }
}

// The listings: for people aligned in columns, for programs JSON in UTF-8
// (read back here with a JSON parser), both from what the store holds.
TEST_F(CommandLine, ListingsForPeopleAndPrograms)
{
    LayOutAll();
    const std::wstring cafe = L"Caf\u00e9 per region";
    EXPECT_EQ(RunWide({L"add", L"Sales", L"--host", L"db7.example", L"--info", cafe}).Exit, 0u);
    EXPECT_EQ(Run({"add", "B"}).Exit, 0u);
    EXPECT_EQ(Run({"add", "Far", "--remote", "--host", "far.example", "--info", "x"}).Exit, 0u);
    const std::string local = "NAME   LOCATION  HOST         INFORMATION\n"
                              "B      local     localhost\n"
                              "Sales  local     db7.example  " + Narrow(cafe) + "\n";
    const CommandStep steps[] = {
        {{"list", "--long"}, 0, local.c_str(), ""},
        {{"list", "--remote", "--long"}, 0,
         "NAME  LOCATION  HOST         INFORMATION\n"
         "Far   remote    far.example  x\n",
         ""},
        {{"list", "--json"}, 0, "[\"B\",\"Sales\"]\n", ""},
        {{"info", "--json", "far"}, 0, "{\"name\":\"Far\",\"location\":\"remote\",\"host\":\"far.example\",\"info\":\"x\"}\n",
         ""},
        {{"host", "--json", "far"}, 2, "", "dbnames: --json does not apply to host; see dbnames --help\n"},
        {{"info", "--json", "nobody"}, 1, "", "dbnames info: 8204 StatusDbnNotFound: no database name of that name\n"},
    };
    ExpectSteps(steps, [this](const std::vector<std::string> &args) { return Run(args); });

    // Every name with its details, in the order of the list, the keys in
    // their order and the code page's text as UTF-8.
    Outcome all = Run({"list", "--long", "--json"});
    EXPECT_EQ(all.Exit, 0u) << all.Err;
    nlohmann::ordered_json listed = nlohmann::ordered_json::parse(all.Out, nullptr, false);
    ASSERT_TRUE(listed.is_array()) << all.Out;
    ASSERT_EQ(listed.size(), 2u) << all.Out;
    const nlohmann::ordered_json want = {{"name", "Sales"}, {"location", "local"}, {"host", "db7.example"},
                                         {"info", "Caf\xc3\xa9 per region"}};
    EXPECT_EQ(listed[1], want) << all.Out;
    EXPECT_EQ(listed[0]["name"], "B");
    EXPECT_EQ(listed[0]["host"], "localhost");
    Outcome one = Run({"info", "SALES", "--json"});
    EXPECT_EQ(nlohmann::ordered_json::parse(one.Out, nullptr, false), want) << one.Out;

    // Nothing to list is an empty list, not nothing.
    EXPECT_EQ(Run({"drop", "B"}).Exit, 0u);
    EXPECT_EQ(Run({"drop", "Sales"}).Exit, 0u);
    EXPECT_EQ(Run({"list", "--json"}).Out, "[]\n");
    EXPECT_EQ(Run({"list", "--long"}).Out, "NAME  LOCATION  HOST  INFORMATION\n");

    // The details come from the store only once the component answered:
    // without one, --long fails as list does.
    fs::remove(App / "dbnsample.dll");
    for (const char *option : {"--long", "--json"}) {
        Outcome unbound = Run({"list", "--remote", option});
        EXPECT_EQ(unbound.Exit, 1u) << option;
        EXPECT_EQ(unbound.Out, "") << option;
        EXPECT_EQ(unbound.Err.rfind("dbnames list: 8120 StatusScmNoMatch", 0), 0u) << unbound.Err;
    }
}

// Where morvane.dll was looked for, each folder once, though PATH names the
// system folders again.
TEST_F(CommandLine, MissingServicesHintNamesEachFolderOnce)
{
    LayOutWithout("morvane.dll");
    Outcome o = Run({"count"});
    const std::string lead = "was not found; searched: ";
    size_t from = o.Err.find(lead);
    ASSERT_NE(from, std::string::npos) << o.Err;
    std::string list = o.Err.substr(from + lead.size());
    list = list.substr(0, list.find('\n'));
    std::vector<std::string> folders;
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find("; ", start);
        if (end == std::string::npos)
            end = list.size();
        std::string folder = list.substr(start, end - start);
        for (const std::string &seen : folders)
            EXPECT_NE(_stricmp(seen.c_str(), folder.c_str()), 0) << folder << " twice in: " << list;
        folders.push_back(folder);
        start = end + 2;
    }
    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(_stricmp(folders.front().c_str(), App.string().c_str()), 0) << list;
    // The system folder is searched, as the library searches it.
    char system[MAX_PATH];
    GetSystemDirectoryA(system, sizeof system);
    bool searched = false;
    for (const std::string &folder : folders)
        searched = searched || _stricmp(folder.c_str(), system) == 0;
    EXPECT_TRUE(searched) << list;
}

}  // namespace
