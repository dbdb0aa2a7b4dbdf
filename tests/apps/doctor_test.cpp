// dbnames doctor in laid-out application folders: for each, the lines
// that must appear, the verdict and the exit code. Each case also keeps
// its text and JSON outputs for the JSON check that runs after them.
#include "app_folder.h"
#include "status_lines.h"

namespace {

// One case of the doctor test: Arrange prepares the folders and variables, and the other fields
// say what the text output and both exit codes must be.
struct Scenario {
    const char *Name;
    void (*Arrange)(AppFolder *folder, Env *vars, const fs::path &app, const fs::path &root);
    // Lines that must appear whole; "{app}" and "{root}" stand for the folders.
    std::vector<std::string> Lines;
    std::vector<std::string> Parts;  // texts that must appear within some line
    const char *Verdict;             // the start of the verdict line
    DWORD Exit;
    // A case that leaves this out still checks it: no event-log line may then be shown.
    size_t Logged = 0;  // event-log lines the first call wrote
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// bytes of the struct.
void PrintTo(const Scenario &s, std::ostream *out)
{
    *out << s.Name;
}

// The using declarations make these helpers public, so that the table's lambdas, which are not
// members, can call them. The lambdas cast their AppFolder to Doctor, which holds because the test
// body passes its own fixture.
class Doctor : public AppFolder, public testing::WithParamInterface<Scenario> {
public:
    using AppFolder::LayOut;
    using AppFolder::LayOutAll;
    using AppFolder::Place;
};

void Copy(const fs::path &from, const fs::path &to)
{
    // Without overwrite_existing, a target that is already there would make copy_file throw.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// Folders past 260 characters, made through the long form of the path.
void MakeLongFolders(const std::string &folder)
{
    // The search starts after the "C:\" of a drive path. For C:\a\b the turns create C:\a and
    // then, at npos, the whole C:\a\b. Results are not looked at, because the leading folders
    // normally exist already and creating them again fails.
    for (size_t at = folder.find('\\', 3); ; at = folder.find('\\', at + 1)) {
        std::wstring part = L"\\\\?\\" + Widen(folder.substr(0, at));
        CreateDirectoryW(part.c_str(), nullptr);
        if (at == std::string::npos)
            break;
    }
}

std::string LongStore(const fs::path &root)
{
    // Each round adds 52 characters (a backslash, 50 letters and a digit) until the folder has at
    // least 380. A root of 60 characters takes seven rounds and gives 424. Each single name stays
    // far below the 255 characters a file system allows, so only the whole path is long.
    std::string folder = root.string();
    for (int i = 0; folder.size() < 380; ++i)
        folder += "\\" + std::string(50, 'f') + std::to_string(i);
    return folder + "\\store.txt";
}

// The table is built before main runs, when no fixture and no folder exists yet; hence the
// placeholders, which Expand fills in during the test.
const Scenario Scenarios[] = {
    {"AllWell",
     [](AppFolder *f, Env *, const fs::path &, const fs::path &) { static_cast<Doctor *>(f)->LayOutAll(); },
     {"[ok] rule: lib:///*.dll;platform=w3;type=DIF;version=1.00..1.ff", "[ok] folder {app}: searched",
      "[ok] candidate {app}\\dbnsample.dll: chosen (platform=w3;type=DIF;version=1.20)",
      "[ok] functions: all 15 exported",
      "[ok] TSLY_DISP_LOAD_ERRS: not set; no failure shows a message box",
      "[ok] first call: SQLGetCountDatabaseNames answered 0 StatusSuccess: success"},
     {"[ok] event log: {root}\\log\\events.log, writable", "[ok] program: {app}\\dbnames.exe", "[ok] library: {app}\\qarnith.dll, version ", ";type=dbn;",
      "[ok] services: {app}\\morvane.dll, version 1.0.0.0, @(#);", "(the program's folder)",
      "[ok] component: {app}\\dbnsample.dll, version 1.32.0.0, platform w3, type DIF, version 1.20",
      "[ok] store: {root}\\data\\store.txt, reachable, readable, writable, 0 local names"},
     "verdict: binds to {app}\\dbnsample.dll", 0},
    {"NoServices",
     [](AppFolder *f, Env *, const fs::path &, const fs::path &) {
         // With morvane.dll left out the event log's writer is missing too, so Logged stays 0
         // although the bind fails.
         static_cast<Doctor *>(f)->LayOut({"dbnames.exe", "qarnith.dll", "dbnsample.dll"});
     },
     {"[no] first call: SQLGetCountDatabaseNames answered " + LibraryStatusLine(8020)},
     {"[no] services: morvane.dll not found; searched {app}; "},
     "verdict: does not bind: morvane.dll was found in none of the folders the library searches", 1},
    {"ServicesOnPath",
     [](AppFolder *f, Env *vars, const fs::path &, const fs::path &root) {
         // morvane.dll is left out of the program's folder and placed in one that only PATH names.
         static_cast<Doctor *>(f)->LayOut({"dbnames.exe", "qarnith.dll", "dbnsample.dll"});
         fs::create_directories(root / "services");
         Copy(Built("morvane.dll"), root / "services" / "morvane.dll");
         // An environment value has at most 32767 characters, so the buffer holds any value and
         // its NUL.
         char path[32768];
         // The call returns 0 for an unset variable, and the needed size, not a length, when the
         // buffer is too small; the comparison below turns the second case into an empty string.
         DWORD length = GetEnvironmentVariableA("PATH", path, sizeof path);
         (*vars)["PATH"] = std::string(path, length < sizeof path ? length : 0) + ";" + (root / "services").string();
     },
     {"[ok] first call: SQLGetCountDatabaseNames answered 0 StatusSuccess: success"},
     {"[ok] services: {root}\\services\\morvane.dll, version 1.0.0.0, ", "(a PATH folder)"},
     "verdict: binds to {app}\\dbnsample.dll", 0},
    {"NoComponent",
     [](AppFolder *f, Env *, const fs::path &, const fs::path &) {
         // The two libraries match *.dll and so are judged as candidates, but neither has type
         // DIF. The failed bind writes one information line and one error line, hence the 2 at the
         // end of the case.
         static_cast<Doctor *>(f)->LayOut({"dbnames.exe", "qarnith.dll", "morvane.dll"});
     },
     {"[ok] folder {app}: searched",
      "[no] candidate {app}\\morvane.dll: other type (platform=w3;type=scm;version=1.00)",
      "[no] candidate {app}\\qarnith.dll: other type (platform=w3;type=dbn;version=)",
      "[no] component: none chosen, 8120 StatusScmNoMatch: no file matches the binding rule",
      "[no] first call: SQLGetCountDatabaseNames answered 8120 StatusScmNoMatch: no file matches the binding rule"},
     {"[no] event log line: ", "BootstrapLdr information pid=",
      ": DBNamesIfc: Status: 8120: Could not locate component using Binding Rule: lib:///*.dll;",
      "BootstrapLdr error pid=", ": DBNamesIfc: Returning Status: 8120"},
     "verdict: does not bind: no component matches the binding rule (8120 StatusScmNoMatch", 1, 2},
    {"DecoysBesideAGoodOne",
     [](AppFolder *f, Env *, const fs::path &app, const fs::path &) {
         // dbnsample.dll is left out here and comes in below as b.dll, a name that sorts after the
         // three decoys. Each decoy fails for its own reason: type XYZ, version 2.00 above 1.ff,
         // and no valid headers.
         static_cast<Doctor *>(f)->LayOut({"dbnames.exe", "qarnith.dll", "morvane.dll"});
         Copy(Fixture("othertype.dll"), app / "a1.dll");
         Copy(Fixture("toonew.dll"), app / "a2.dll");
         // The text would satisfy the rule word for word, so the expected verdict shows that the
         // headers decide before the string does.
         WriteFile(app / "a3.dll", "MZ@(#);platform=w3;type=DIF;version=1.20;not a library");
         Copy(Built("dbnsample.dll"), app / "b.dll");
     },
     {"[no] candidate {app}\\a1.dll: other type (platform=w3;type=XYZ;version=1.20)",
      "[no] candidate {app}\\a2.dll: version above the range (platform=w3;type=DIF;version=2.00)",
      "[no] candidate {app}\\a3.dll: not a PE32 i386 DLL",
      "[ok] candidate {app}\\b.dll: chosen (platform=w3;type=DIF;version=1.20)", "[ok] functions: all 15 exported"},
     {"[ok] component: {app}\\b.dll, "},
     "verdict: binds to {app}\\b.dll", 0},
    {"ComponentLackingTwoFunctions",
     [](AppFolder *f, Env *, const fs::path &app, const fs::path &) {
         // Two missing functions do not stop the bind: the verdict still names the component, the
         // first call succeeds and the exit code is 0.
         static_cast<Doctor *>(f)->LayOut({"dbnames.exe", "qarnith.dll", "morvane.dll"});
         Copy(Fixture("lacking.dll"), app / "lacking.dll");
     },
     {"[ok] candidate {app}\\lacking.dll: chosen (platform=w3;type=DIF;version=1.20)",
      "[no] functions: 13 of 15 exported; missing SQLGetHostbyDBName, SQLRenameDatabase (each answers 8005)",
      "[ok] first call: SQLGetCountDatabaseNames answered 0 StatusSuccess: success"},
     {},
     "verdict: binds to {app}\\lacking.dll", 0},
    {"ComponentThatDoesNotLoad",
     [](AppFolder *f, Env *, const fs::path &app, const fs::path &) {
         // The candidate is chosen by its identification string, before anything loads it. The
         // load then fails with 126, Windows' code for a module not found, so the choice stands in
         // the output while the verdict and exit code 1 report the failure.
         static_cast<Doctor *>(f)->LayOut({"dbnames.exe", "qarnith.dll", "morvane.dll"});
         Copy(Fixture("needshelper.dll"), app / "needshelper.dll");
     },
     {"[ok] candidate {app}\\needshelper.dll: chosen (platform=w3;type=DIF;version=1.20)",
      "[no] first call: SQLGetCountDatabaseNames answered " + LibraryStatusLine(8020)},
     {": does not load, OS status 126", ": DBNamesIfc: OS Status: 126: Could not load component: {app}\\needshelper.dll"},
     "verdict: does not bind: the component {app}\\needshelper.dll does not load (OS status 126)", 1, 2},
    {"UnwritableLog",
     [](AppFolder *f, Env *vars, const fs::path &, const fs::path &root) {
         static_cast<Doctor *>(f)->LayOutAll();
         // A folder where the log file should be cannot be opened for writing.
         fs::create_directories(root / "log-is-a-folder");
         (*vars)["MORVANE_LOG"] = (root / "log-is-a-folder").string();
     },
     // A log that cannot be written stops no call.
     {"[no] event log: {root}\\log-is-a-folder, not writable (is a folder)",
      "[ok] first call: SQLGetCountDatabaseNames answered 0 StatusSuccess: success"},
     {},
     "verdict: binds to {app}\\dbnsample.dll", 0},
    {"UnreachableStore",
     [](AppFolder *f, Env *vars, const fs::path &, const fs::path &root) {
         // Nothing creates "unmounted", so the store's folder is missing. The exit code stays 0
         // because the component binds; only the verdict's ending tells of the failed call.
         static_cast<Doctor *>(f)->LayOutAll();
         (*vars)["DBNAMES_STORE"] = (root / "unmounted" / "share" / "store.txt").string();
     },
     {"[no] first call: SQLGetCountDatabaseNames answered 8215 StatusDbnStoreUnreachable: the store's folder, "
      "share or database server cannot be reached"},
     {"[no] store: {root}\\unmounted\\share\\store.txt, not reachable, not readable, not writable",
      "its folder {root}\\unmounted\\share cannot be reached"},
     "verdict: binds to {app}\\dbnsample.dll; but the first call answered 8215 StatusDbnStoreUnreachable", 0},
    {"StorePastTheOldPathLimit",
     [](AppFolder *f, Env *vars, const fs::path &, const fs::path &root) {
         static_cast<Doctor *>(f)->LayOutAll();
         std::string store = LongStore(root);
         // Cutting at the last backslash leaves out store.txt, so only its folders are made. The
         // expected line still calls the store reachable and writable, with 0 names.
         MakeLongFolders(store.substr(0, store.rfind('\\')));
         (*vars)["DBNAMES_STORE"] = store;
     },
     {"[ok] first call: SQLGetCountDatabaseNames answered 0 StatusSuccess: success"},
     {"[ok] store: {root}\\ffffffffffffffffffffffffffffffffffffffffffffffffff0\\",
      "\\store.txt, reachable, readable, writable, 0 local names"},
     "verdict: binds to {app}\\dbnsample.dll", 0},
    {"MessageBoxesAskedFor",
     [](AppFolder *f, Env *vars, const fs::path &, const fs::path &) {
         // The value is in small letters and the code is DBN, so this also checks that letter case
         // does not matter. AIF is not in the list, so the services interface gets no boxes.
         static_cast<Doctor *>(f)->LayOutAll();
         (*vars)["TSLY_DISP_LOAD_ERRS"] = "dbn";
     },
     {"[ok] TSLY_DISP_LOAD_ERRS=dbn: message boxes for DBNamesIfc (DBN); none for ServicesIfc (AIF)"},
     {},
     "verdict: binds to", 0},
};

std::string Expand(std::string text, const fs::path &app, const fs::path &root)
{
    for (auto [key, value] : {std::pair<std::string, std::string>{"{app}", app.string()}, {"{root}", root.string()}}) {
        // Replaces every occurrence; the loop ends because the folder put in does not contain the
        // placeholder itself.
        for (size_t at; (at = text.find(key)) != std::string::npos;)
            text.replace(at, key.size(), value);
    }
    return text;
}

TEST_P(Doctor, ReportsTheChainMarksEachFactAndGivesTheVerdict)
{
    const Scenario &s = GetParam();
    // Arrange must come before both runs, which work on the folders and variables it leaves.
    s.Arrange(this, &Vars, App, Root);
    Outcome text = Run({"doctor"});
    // The JSON form has to give the same exit code as the text form; its content is only stored
    // here.
    Outcome json = Run({"doctor", "--json"});
    EXPECT_EQ(text.Exit, s.Exit) << text.Out << text.Err;
    EXPECT_EQ(json.Exit, s.Exit) << json.Out << json.Err;
    EXPECT_EQ(text.Err, "");
    std::vector<std::string> lines = LinesOf(text.Out);
    // An ASSERT, not an EXPECT: back() below must not be called on an empty vector.
    ASSERT_FALSE(lines.empty());
    // One fact a line, each marked; the verdict last.
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(lines[i].rfind("[ok] ", 0) == 0 || lines[i].rfind("[no] ", 0) == 0) << lines[i];
    // rfind with position 0 matches only at the start, so a verdict may be given in part, as
    // "verdict: binds to" is.
    EXPECT_EQ(lines.back().rfind(Expand(s.Verdict, App, Root), 0), 0u) << lines.back();
    // Whole-line comparison, in no particular order; further lines in the output do not fail the
    // case.
    for (const std::string &want : s.Lines)
        EXPECT_NE(std::find(lines.begin(), lines.end(), Expand(want, App, Root)), lines.end())
            << "missing line: " << Expand(want, App, Root) << "\n" << text.Out;
    for (const std::string &part : s.Parts)
        EXPECT_NE(text.Out.find(Expand(part, App, Root)), std::string::npos)
            << "missing: " << Expand(part, App, Root) << "\n" << text.Out;
    // The count is exact, so a line too many fails the case just as a missing one does.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.rfind("[no] event log line: ", 0) == 0; }),
              (std::ptrdiff_t)s.Logged);
    // Kept for the JSON check: both outputs and both exit codes.
    fs::path kept = Here() / "doctor-outputs";
    // A failed EXPECT does not end the test, so the outputs are stored for failing cases too. File
    // names come from the case name, which keeps cases apart, and the .exit file holds the text
    // run's code first, such as "1 1" for NoServices.
    fs::create_directories(kept);
    WriteFile(kept / (std::string(s.Name) + ".txt"), text.Out);
    WriteFile(kept / (std::string(s.Name) + ".json"), json.Out);
    WriteFile(kept / (std::string(s.Name) + ".exit"), std::to_string(text.Exit) + " " + std::to_string(json.Exit));
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique; a
// new case's Name must keep to that.
INSTANTIATE_TEST_SUITE_P(Scenarios, Doctor, testing::ValuesIn(Scenarios),
                         [](const testing::TestParamInfo<Scenario> &info) { return std::string(info.param.Name); });

}  // namespace
