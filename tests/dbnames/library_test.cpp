// dbnames.exe without a sound qarnith.dll beside it: the program still
// starts, every command says in one line what is wrong with the library,
// where it was looked for and the fix, and the doctor says the same; a
// qarnith.dll in the current folder is never loaded. With the library (or
// the components) found elsewhere, the calls work and the doctor notes
// where each came from.
#include <nlohmann/json.hpp>

#include "app_folder.h"

namespace {

class Library : public AppFolder {
protected:
    std::string Expanded(std::string text) const
    {
        const std::pair<std::string, std::string> keys[] = {{"{app}", App.string()}, {"{root}", Root.string()}};
        for (const auto &k : keys) {
            for (size_t at; (at = text.find(k.first)) != std::string::npos;)
                text.replace(at, k.first.size(), k.second);
        }
        return text;
    }

    // PATH as the test has it, with a folder after it.
    void AppendToPath(const fs::path &folder)
    {
        char path[32768];
        DWORD length = GetEnvironmentVariableA("PATH", path, sizeof path);
        Vars["PATH"] = std::string(path, length < sizeof path ? length : 0) + ";" + folder.string();
    }

    // An installation of the library and both components in a folder of its own.
    fs::path Installed()
    {
        fs::path folder = Root / "installed";
        fs::create_directories(folder);
        for (const char *f : {"qarnith.dll", "morvane.dll", "dbnsample.dll"})
            fs::copy_file(Built(f), folder / f, fs::copy_options::overwrite_existing);
        return folder;
    }
};

// A copy of the library with one export name changed to another of its
// length: the export table stays sorted, so every other name is found.
void CopyWithoutExport(const fs::path &from, const fs::path &to, const std::string &was, const std::string &now)
{
    std::string bytes = ReadFile(from);
    std::string whole = std::string(1, '\0') + was + std::string(1, '\0');
    size_t at = bytes.find(whole);
    ASSERT_NE(at, std::string::npos) << was;
    bytes.replace(at + 1, was.size(), now);
    WriteFile(to, bytes);
}

const char Fix[] = "; copy the qarnith.dll shipped with dbnames.exe into its folder, {app}";

struct Broken {
    const char *Name;
    void (*Arrange)(const fs::path &app);
    std::vector<std::string> Parts;  // texts of the one line that says what is wrong, in order
};

void PrintTo(const Broken &b, std::ostream *out)
{
    *out << b.Name;
}

const Broken Deployments[] = {
    {"Missing", [](const fs::path &) {},
     {"qarnith.dll was not found; looked in {app}; ", " (never the current folder)", Fix}},
    {"NotADll", [](const fs::path &app) { WriteFile(app / "qarnith.dll", "MZ this is no library\r\n"); },
     {"{app}\\qarnith.dll (the program's folder) is not a PE32 i386 DLL", Fix}},
    // A DLL of the stack, but another one: the services component.
    {"AnotherDll", [](const fs::path &app) { fs::copy_file(Built("morvane.dll"), app / "qarnith.dll"); },
     {"{app}\\qarnith.dll (the program's folder) is not the library: it exports none of its 15 functions", Fix}},
    // A library of another version, without one of the functions.
    {"LackingAFunction",
     [](const fs::path &app) {
         CopyWithoutExport(Built("qarnith.dll"), app / "qarnith.dll", "SQLRenameDatabase@8", "SQLRenameDatabase@9");
     },
     {"{app}\\qarnith.dll (the program's folder) is not this library: it lacks 1 of its 15 functions "
      "(SQLRenameDatabase)",
      Fix}},
    // A DLL that needs another one that is not there.
    {"DoesNotLoad",
     [](const fs::path &app) { fs::copy_file(Fixture("needshelper.dll"), app / "qarnith.dll"); },
     {"{app}\\qarnith.dll (the program's folder) does not load (OS status 126)", Fix}},
};

class BrokenLibrary : public Library, public testing::WithParamInterface<Broken> {};

TEST_P(BrokenLibrary, EveryCommandSaysWhyInOneLineAndTheDoctorToo)
{
    const Broken &b = GetParam();
    LayOutWithout("qarnith.dll");
    b.Arrange(App);
    ASSERT_FALSE(HasFatalFailure());
    auto expectTrouble = [&](const std::string &line) {
        size_t at = 0;
        for (const std::string &part : b.Parts) {
            size_t found = line.find(Expanded(part), at);
            EXPECT_NE(found, std::string::npos) << "missing: " << Expanded(part) << "\nin: " << line;
            at = found == std::string::npos ? at : found + part.size();
        }
    };
    const std::vector<std::vector<std::string>> commands = {
        {"count"}, {"list", "--remote"}, {"add", "Sales"}, {"info", "Sales"}, {"--version"}, {"version"},
        {"export", (Root / "names.txt").string()}};
    for (const std::vector<std::string> &command : commands) {
        Outcome o = Run(command);
        EXPECT_EQ(o.Exit, 1u) << command[0] << "\n" << o.Out << o.Err;
        EXPECT_EQ(o.Out, "") << command[0];
        std::vector<std::string> lines = LinesOf(o.Err);
        ASSERT_EQ(lines.size(), 1u) << command[0] << "\n" << o.Err;
        EXPECT_EQ(lines[0].rfind("dbnames " + command[0] + ": ", 0), 0u) << lines[0];
        expectTrouble(lines[0]);
        EXPECT_NE(lines[0].find("dbnames doctor shows more"), std::string::npos) << lines[0];
    }
    EXPECT_FALSE(fs::exists(Root / "names.txt"));
    // Help needs no library.
    Outcome help = Run({"--help"});
    EXPECT_EQ(help.Exit, 0u) << help.Err;
    EXPECT_NE(help.Out.find("usage: dbnames COMMAND"), std::string::npos);

    Outcome text = Run({"doctor"});
    EXPECT_EQ(text.Exit, 1u) << text.Out << text.Err;
    std::vector<std::string> lines = LinesOf(text.Out);
    ASSERT_GE(lines.size(), 3u) << text.Out;
    EXPECT_EQ(lines[1].rfind("[no] library: ", 0), 0u) << text.Out;
    expectTrouble(lines[1]);
    EXPECT_EQ(lines.back().rfind("verdict: does not start: ", 0), 0u) << text.Out;
    expectTrouble(lines.back());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[no] first call: not made: there is no qarnith.dll to make it through"),
              lines.end())
        << text.Out;

    Outcome json = Run({"doctor", "--json"});
    EXPECT_EQ(json.Exit, 1u);
    nlohmann::json parsed = nlohmann::json::parse(json.Out, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << json.Out;
    EXPECT_EQ(parsed["exit"], 1);
    EXPECT_EQ(parsed["verdict"]["part"], "library");
    EXPECT_EQ(parsed["verdict"]["ok"], false);
}

INSTANTIATE_TEST_SUITE_P(Deployments, BrokenLibrary, testing::ValuesIn(Deployments),
                         [](const testing::TestParamInfo<Broken> &info) { return std::string(info.param.Name); });

// A qarnith.dll in the folder a command is typed in is never loaded: that
// folder is wherever the user happens to be, and whoever can write there
// would run code in the program. Started by the shell from that folder.
TEST_F(Library, OneInTheCurrentFolderIsNeverLoaded)
{
    LayOutWithout("qarnith.dll");
    fs::path planted = Root / "downloads";
    fs::create_directories(planted);
    fs::copy_file(Built("qarnith.dll"), planted / "qarnith.dll");
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    for (const char *command : {"count", "doctor"}) {
        std::wstring line = L"cd /d " + planted.wstring() + L" && " + (App / "dbnames.exe").wstring() + L" " +
                            Widen(command);
        Outcome o = RunProgram(fs::path(system) / "cmd.exe", {L"/c", line}, Vars, Root / "scratch");
        EXPECT_EQ(o.Exit, 1u) << command << "\n" << o.Out << o.Err;
        std::string said = o.Err + o.Out;
        EXPECT_NE(said.find("qarnith.dll was not found; looked in " + App.string() + "; "), std::string::npos)
            << command << "\n" << said;
        EXPECT_EQ(said.find(planted.string()), std::string::npos) << command << "\n" << said;
    }
}

struct Elsewhere {
    const char *Name;
    std::vector<const char *> Beside;  // the files beside the program, dbnames.exe aside
    bool OnPath, OnMorvanePath;        // where the installed folder is named
    std::vector<std::string> Lines;    // of the doctor's, whole
};

void PrintTo(const Elsewhere &e, std::ostream *out)
{
    *out << e.Name;
}

const Elsewhere Mixed[] = {
    // The program folder's library removed, an installed one on PATH: it
    // binds with the installed library and the folder's components.
    {"LibraryOnPath",
     {"morvane.dll", "dbnsample.dll"},
     true,
     false,
     {"[no] library: not beside the program: {root}\\installed\\qarnith.dll came from a PATH folder",
      "[ok] candidate {app}\\dbnsample.dll: chosen (platform=w3;type=DIF;version=1.20)"}},
    // Nothing but the program beside it.
    {"AllInstalled",
     {},
     true,
     true,
     {"[no] library: not beside the program: {root}\\installed\\qarnith.dll came from a PATH folder",
      "[no] services: not beside the program: {root}\\installed\\morvane.dll came from a PATH folder",
      "[no] component: not beside the program: {root}\\installed\\dbnsample.dll"}},
};

class MixedDeployment : public Library, public testing::WithParamInterface<Elsewhere> {};

TEST_P(MixedDeployment, CallsWorkAndTheDoctorSaysWhereEachCameFrom)
{
    const Elsewhere &e = GetParam();
    Place(Built("dbnames.exe"), "dbnames.exe");
    for (const char *f : e.Beside)
        Place(Built(f), f);
    fs::path installed = Installed();
    if (e.OnPath)
        AppendToPath(installed);
    if (e.OnMorvanePath)
        Vars["MORVANE_PATH"] = installed.string();
    Outcome added = Run({"add", "Sales"});
    EXPECT_EQ(added.Exit, 0u) << added.Err;
    Outcome listed = Run({"list"});
    EXPECT_EQ(listed.Exit, 0u) << listed.Err;
    EXPECT_EQ(listed.Out, "Sales\n");
    Outcome text = Run({"doctor"});
    EXPECT_EQ(text.Exit, 0u) << text.Out << text.Err;
    std::vector<std::string> lines = LinesOf(text.Out);
    for (const std::string &want : e.Lines)
        EXPECT_NE(std::find(lines.begin(), lines.end(), Expanded(want)), lines.end())
            << "missing line: " << Expanded(want) << "\n" << text.Out;
    EXPECT_EQ(lines.back().rfind("verdict: binds to ", 0), 0u) << text.Out;
}

INSTANTIATE_TEST_SUITE_P(Deployments, MixedDeployment, testing::ValuesIn(Mixed),
                         [](const testing::TestParamInfo<Elsewhere> &info) { return std::string(info.param.Name); });

}  // namespace
