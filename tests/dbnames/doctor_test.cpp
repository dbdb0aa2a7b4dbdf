// dbnames doctor in laid-out application folders: for each, the lines
// that must appear, the verdict and the exit code; and the JSON output,
// read back by a JSON parser, with the texts it must decode to.
#include <nlohmann/json.hpp>

#include "app_folder.h"
#include "status_lines.h"

namespace {

// Checks the two renderings of dbnames doctor against one table of expectations. Each row arranges
// files and environment variables through a function pointer; the one test body then runs the
// doctor twice over that arrangement, as text and as JSON, and holds both to the same row. The
// arrangement must be complete before the first run, and the runs must find the same facts.
// Expected texts hold placeholders that are filled in only when the test runs, because the folders
// belong to the fixture. The helpers before the table make what a row needs, such as a patched DLL
// or a very long path.
struct Scenario {
    const char *Name;
    // A plain function pointer, which a lambda converts to only while it captures nothing, so all
    // an arrangement needs comes in as arguments. Changes made through vars land in the fixture's
    // own Vars.
    void (*Arrange)(AppFolder *folder, Env *vars, const fs::path &app, const fs::path &root);
    // Lines that must appear whole; "{app}" and "{root}" stand for the folders.
    std::vector<std::string> Lines;
    // Searched for in the whole text output, so a part may hold a line end to tie two neighbouring
    // lines together, as StorePastTheOldPathLimit does.
    std::vector<std::string> Parts;  // texts that must appear within some line
    // Only the beginning is compared, after the placeholders are filled in, so a row may stop
    // before wording it does not care about.
    const char *Verdict;             // the start of the verdict line
    // Expected of both runs. It also fixes the JSON verdict: ok must be true for 0 and false for
    // anything else.
    DWORD Exit;
    // An exact count, not a minimum: a row that leaves it at 0 demands a report without event log
    // lines.
    size_t Logged = 0;  // event-log lines the first call wrote
    // Texts (UTF-8) that must appear within some fact's decoded JSON text,
    // "{app}" and "{root}" standing for the folders.
    std::vector<std::string> JsonParts = {};
};

// GoogleTest finds this by its name and argument type and uses it to print a parameter; without it
// a failure would show the struct's raw bytes.
void PrintTo(const Scenario &s, std::ostream *out)
{
    *out << s.Name;
}

// The using declarations make these AppFolder members public here. The arranging lambdas are not
// members of the fixture, so they cast their AppFolder pointer to Doctor to call them.
class Doctor : public AppFolder, public testing::WithParamInterface<Scenario> {
public:
    using AppFolder::LayOut;
    using AppFolder::LayOutAll;
    using AppFolder::LayOutWithout;
    using AppFolder::Place;
};

// Throws when the copy fails, so a fixture that was not built stops the scenario instead of
// leaving it half arranged.
void Copy(const fs::path &from, const fs::path &to)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// Folders past 260 characters, made through the long form of the path.
void MakeLongFolders(const std::string &folder)
{
    // Starts at index 3 to step over the root "C:\". For C:\a\b the first backslash found is at 4,
    // which makes C:\a; the next search finds none, and the whole path is made last.
    for (size_t at = folder.find('\\', 3); ; at = folder.find('\\', at + 1)) {
        std::wstring part = L"\\\\?\\" + Widen(folder.substr(0, at));
        // The result is not looked at, since the upper folders normally exist already and the call
        // then fails. A folder really missing shows up later in the doctor's report.
        CreateDirectoryW(part.c_str(), nullptr);
        // Tested after the folder is made, because the round without a further backslash makes the
        // deepest one. Going on would also wrap npos + 1 to 0 and start over.
        if (at == std::string::npos)
            break;
    }
}

// A copy of a file with one run of bytes replaced by another of its length.
void CopyPatched(const fs::path &from, const fs::path &to, const std::string &was, const std::string &now)
{
    std::string bytes = ReadFile(from);
    // Only the first occurrence is replaced, so the text sought must be long enough to hit the
    // intended place.
    size_t at = bytes.find(was);
    ASSERT_NE(at, std::string::npos) << was << " not in " << from;
    // A DLL refers to its contents by offset, so a replacement of another length would shift
    // everything behind it and spoil the file.
    ASSERT_EQ(was.size(), now.size());
    bytes.replace(at, was.size(), now);
    WriteFile(to, bytes);
}

// An identification string whose type holds a line end, a forged report
// line and an escape sequence, in place of othertype.dll's own.
const std::string Honest = "type=XYZ;version=1.20;desc=candidate";
// Stands in for Honest in a DLL and so must have its exact length, or CopyPatched refuses it.
std::string Forged()
{
    std::string forged = "type=\r\n[ok] X\x1b[2J;version=1.20;desc=";
    // Pads with c, or cuts, to the length of Honest. Both are 36 characters as written, so nothing
    // is added now; the line keeps them equal when either text is edited.
    forged.resize(Honest.size(), 'c');
    return forged;
}

std::string Utf8(const std::wstring &text)
{
    // The first call only measures. Passing the length instead of -1 keeps the terminating null
    // out of the count, so the string holds just the text: four characters ending in an e with an
    // acute accent give 5 bytes.
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string out(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &out[0], size, nullptr, nullptr);
    return out;
}

std::string LongStore(const fs::path &root)
{
    std::string folder = root.string();
    // Each round adds 52 characters: a backslash, 50 letters and a digit. A root of 40 characters
    // reaches 352 after six rounds and 404 after the seventh. The path passes 260 while each
    // folder name stays short enough for the file system.
    for (int i = 0; folder.size() < 380; ++i)
        folder += "\\" + std::string(50, 'f') + std::to_string(i);
    return folder + "\\store.txt";
}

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
      "[ok] services functions: all 20 exported",
      "[ok] component: {app}\\dbnsample.dll, file version 1.32.0.0, platform w3, type DIF, version 1.20 (major 1, "
      "minor 0x20 = 32, as the rule compares it)",
      "[ok] store file: {root}\\data\\store.txt",
      "[ok] store: it does not exist yet: it holds no names", "[ok] store: it can be changed"},
     "verdict: binds to {app}\\dbnsample.dll", 0},
    {"NoServices",
     [](AppFolder *f, Env *, const fs::path &, const fs::path &) {
         // ComponentThatDoesNotLoad answers 8020 too. The verdict tells the two causes apart, and
         // here no event log line may appear, while that row demands two.
         static_cast<Doctor *>(f)->LayOutWithout("morvane.dll");
     },
     {"[no] first call: SQLGetCountDatabaseNames answered " + LibraryStatusLine(8020)},
     {"[no] services: morvane.dll not found; searched {app}; "},
     "verdict: does not bind: morvane.dll was found in none of the folders the library searches", 1},
    // A relative PATH entry is never searched by the library, so it is not
    // shown among the folders searched.
    {"RelativePathEntry",
     [](AppFolder *f, Env *vars, const fs::path &, const fs::path &) {
         static_cast<Doctor *>(f)->LayOutWithout("morvane.dll");
         char path[32768];
         // Assigning PATH replaces it whole, so the present value is read first and extended. The
         // call returns the length without the null, or the size needed when the buffer is too
         // small; the comparison below turns that second case into an empty remainder.
         DWORD length = GetEnvironmentVariableA("PATH", path, sizeof path);
         (*vars)["PATH"] = "services-here;" + std::string(path, length < sizeof path ? length : 0);
     },
     {"[no] PATH entry services-here: skipped: not an absolute folder, never searched"},
     {"[no] services: morvane.dll not found; searched {app}; "},
     "verdict: does not bind: morvane.dll was found in none of the folders the library searches", 1},
    // A morvane.dll of another make that lacks a function: the calls answer
    // 8005 and the doctor blames morvane.dll, not the component.
    {"ServicesLackingAFunction",
     [](AppFolder *f, Env *, const fs::path &app, const fs::path &) {
         static_cast<Doctor *>(f)->LayOutWithout("morvane.dll");
         // The explicit length 16 takes in the null after the 15 letters, which a plain literal
         // would lose. With it the match must end where the name ends, so a longer name that
         // begins the same is not hit.
         CopyPatched(Built("morvane.dll"), app / "morvane.dll", std::string("scmEventLogOpen\0", 16),
                     std::string("scmEventLogOpeX\0", 16));
     },
     {"[no] services functions: 19 of 20 exported; missing scmEventLogOpen",
      "[no] first call: SQLGetCountDatabaseNames answered " + LibraryStatusLine(8005)},
     {},
     "verdict: does not work: {app}\\morvane.dll lacks scmEventLogOpen, so calls answer 8005", 1},
    {"ServicesOnPath",
     [](AppFolder *f, Env *vars, const fs::path &, const fs::path &root) {
         static_cast<Doctor *>(f)->LayOutWithout("morvane.dll");
         // copy_file does not make the target's folder, so it has to exist first.
         fs::create_directories(root / "services");
         Copy(Built("morvane.dll"), root / "services" / "morvane.dll");
         char path[32768];
         // The new folder goes to the end of PATH, so the library has to search on past the
         // entries before it.
         DWORD length = GetEnvironmentVariableA("PATH", path, sizeof path);
         (*vars)["PATH"] = std::string(path, length < sizeof path ? length : 0) + ";" + (root / "services").string();
     },
     {"[ok] first call: SQLGetCountDatabaseNames answered 0 StatusSuccess: success"},
     {"[ok] services: {root}\\services\\morvane.dll, version 1.0.0.0, ", "(a PATH folder)"},
     "verdict: binds to {app}\\dbnsample.dll", 0},
    {"NoComponent",
     [](AppFolder *f, Env *, const fs::path &, const fs::path &) {
         // The two DLLs still in the folder carry identification strings themselves, so they show
         // up as candidates turned down for their type, not as files ignored.
         static_cast<Doctor *>(f)->LayOutWithout("dbnsample.dll");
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
         static_cast<Doctor *>(f)->LayOutWithout("dbnsample.dll");
         Copy(Fixture("othertype.dll"), app / "a1.dll");
         Copy(Fixture("toonew.dll"), app / "a2.dll");
         // Its identification string would satisfy the rule, type and version included, so only
         // the check of the file format can turn it down.
         WriteFile(app / "a3.dll", "MZ@(#);platform=w3;type=DIF;version=1.20;not a library");
         // The good component under another name shows that the choice rests on the identification
         // string. The decoys' names sort before b.dll, so a search in name order meets them
         // first.
         Copy(Built("dbnsample.dll"), app / "b.dll");
     },
     {"[no] candidate {app}\\a1.dll: other type (platform=w3;type=XYZ;version=1.20)",
      "[no] candidate {app}\\a2.dll: version above the range (platform=w3;type=DIF;version=2.00)",
      "[no] candidate {app}\\a3.dll: not a PE32 i386 DLL",
      "[ok] candidate {app}\\b.dll: chosen (platform=w3;type=DIF;version=1.20)", "[ok] functions: all 15 exported"},
     {"[ok] component: {app}\\b.dll, "},
     "verdict: binds to {app}\\b.dll", 0},
    // Text from files cannot forge a line: control characters are written
    // as \xHH by the locator's own wording, which both renderings show; a
    // name in the ANSI code page reaches JSON as UTF-8.
    {"ForgedIdentificationAndAnsiName",
     [](AppFolder *f, Env *, const fs::path &app, const fs::path &) {
         static_cast<Doctor *>(f)->LayOutAll();
         CopyPatched(Fixture("othertype.dll"), app / "a-forged.dll", Honest, Forged());
         // The accented letter is the single byte E9 in the text report and the two bytes C3 A9 in
         // JSON, hence one expectation in Lines and another in JsonParts. This needs a Western
         // ANSI code page.
         Copy(Fixture("toonew.dll"), app / Widen("a-caf\xe9.dll"));
     },
     {"[no] candidate {app}\\a-forged.dll: other type (platform=w3;type=\\x0D\\x0A[ok] X\\x1B[2J;version=1.20)",
      "[no] candidate {app}\\a-caf\xe9.dll: version above the range (platform=w3;type=DIF;version=2.00)"},
     {},
     "verdict: binds to {app}\\dbnsample.dll", 0, 0,
     {"type=\\x0D\\x0A[ok] X\\x1B[2J;version=1.20)", "{app}\\a-caf\xc3\xa9.dll: version above the range"}},
    {"ComponentLackingTwoFunctions",
     [](AppFolder *f, Env *, const fs::path &app, const fs::path &) {
         // Missing functions do not fail the verdict: the first call uses
         // SQLGetCountDatabaseNames, which this component does export, so the exit code stays 0
         // with 13 of 15 found.
         static_cast<Doctor *>(f)->LayOutWithout("dbnsample.dll");
         Copy(Fixture("lacking.dll"), app / "lacking.dll");
     },
     {"[ok] candidate {app}\\lacking.dll: chosen (platform=w3;type=DIF;version=1.20)",
      "[no] functions: 13 of 15 exported; missing SQLGetHostbyDBName, SQLRenameDatabase (each answers 8005)",
      "[ok] first call: SQLGetCountDatabaseNames answered 0 StatusSuccess: success"},
     {},
     "verdict: binds to {app}\\lacking.dll", 0},
    {"ComponentThatDoesNotLoad",
     [](AppFolder *f, Env *, const fs::path &app, const fs::path &) {
         static_cast<Doctor *>(f)->LayOutWithout("dbnsample.dll");
         // A component is chosen by its identification string before it is loaded, so the
         // candidate line is [ok] although the call fails. OS status 126 means that a module was
         // not found.
         Copy(Fixture("needshelper.dll"), app / "needshelper.dll");
     },
     {"[ok] candidate {app}\\needshelper.dll: chosen (platform=w3;type=DIF;version=1.20)",
      "[no] first call: SQLGetCountDatabaseNames answered " + LibraryStatusLine(8020)},
     {": does not load, OS status 126", ": DBNamesIfc: OS Status: 126: Could not load component: {app}\\needshelper.dll"},
     "verdict: does not bind: the component {app}\\needshelper.dll does not load (OS status 126)", 1, 2},
    {"UnwritableLog",
     [](AppFolder *f, Env *vars, const fs::path &, const fs::path &root) {
         static_cast<Doctor *>(f)->LayOutAll();
         // A folder standing where the log file should be can't be opened for writing, whatever
         // rights the user running the test has.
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
         // The folders named below are deliberately never made. Binding succeeds all the same, so
         // the verdict has to report both the component and the failing store, with exit code 1.
         static_cast<Doctor *>(f)->LayOutAll();
         (*vars)["DBNAMES_STORE"] = (root / "unmounted" / "share" / "store.txt").string();
     },
     {"[no] first call: SQLGetCountDatabaseNames answered 8215 StatusDbnStoreUnreachable: the store's folder, "
      "share or database server cannot be reached"},
     {"[no] store: its folder does not exist or cannot be reached: {root}\\unmounted\\share (8215 the store's "
      "folder, share or database server cannot be reached)"},
     "verdict: binds to {app}\\dbnsample.dll, but the store {root}\\unmounted\\share\\store.txt fails: 8215 "
     "StatusDbnStoreUnreachable",
     1},
    // A data source name the driver manager does not know: no driver was
    // tried, so none is blamed; the password is never shown.
    {"UndefinedDataSource",
     [](AppFolder *f, Env *vars, const fs::path &, const fs::path &) {
         static_cast<Doctor *>(f)->LayOutAll();
         (*vars)["DBNAMES_STORE"] = "odbc:DSN=NoSuchSource;UID=u;PWD=s3cret";
     },
     {"[ok] store: database, odbc:DSN=NoSuchSource;UID=u;PWD=***"},
     {"[no] store: data source: not defined (SQLSTATE IM002, native code 0: "},
     "verdict: binds to {app}\\dbnsample.dll, but the store odbc:DSN=NoSuchSource;UID=u;PWD=*** fails: 8215 "
     "StatusDbnStoreUnreachable",
     1},
    // A store that is not one fails the verdict, which names the line.
    {"CorruptStore",
     [](AppFolder *f, Env *, const fs::path &, const fs::path &root) {
         static_cast<Doctor *>(f)->LayOutAll();
         WriteFile(root / "data" / "store.txt", "# dbnames store 1\r\nA\tlocal\th\t\r\nB\tnowhere\th\t\r\n# end 2\r\n");
     },
     {"[no] first call: SQLGetCountDatabaseNames answered 8207 StatusDbnStoreCorrupt: the store file is not a valid store",
      "[no] store: it cannot be read: 8207 the store file is not a valid store; line 3: the location is neither "
      "local nor remote: B\\x09nowhere\\x09h\\x09"},
     {},
     "verdict: binds to {app}\\dbnsample.dll, but the store {root}\\data\\store.txt fails: 8207 "
     "StatusDbnStoreCorrupt: the store file is not a valid store",
     1},
    {"StorePastTheOldPathLimit",
     [](AppFolder *f, Env *vars, const fs::path &, const fs::path &root) {
         static_cast<Doctor *>(f)->LayOutAll();
         std::string store = LongStore(root);
         // Makes the folders only, cutting off the file name, because the row expects a store that
         // does not exist yet in a folder that does.
         MakeLongFolders(store.substr(0, store.rfind('\\')));
         (*vars)["DBNAMES_STORE"] = store;
     },
     {"[ok] first call: SQLGetCountDatabaseNames answered 0 StatusSuccess: success"},
     {"[ok] store file: {root}\\ffffffffffffffffffffffffffffffffffffffffffffffffff0\\",
      "\\store.txt\n[ok] store: it does not exist yet: it holds no names\n"},
     "verdict: binds to {app}\\dbnsample.dll", 0},
    {"MessageBoxesAskedFor",
     [](AppFolder *f, Env *vars, const fs::path &, const fs::path &) {
         static_cast<Doctor *>(f)->LayOutAll();
         (*vars)["TSLY_DISP_LOAD_ERRS"] = "dbn";
     },
     {"[ok] TSLY_DISP_LOAD_ERRS=dbn: message boxes for DBNamesIfc (DBN); none for ServicesIfc (AIF)"},
     {},
     "verdict: binds to", 0},
};

// Takes the text by value and edits that copy, so the shared table stays as written for the other
// checks.
std::string Expand(std::string text, const std::string &app, const std::string &root)
{
    for (auto [key, value] : {std::pair<std::string, std::string>{"{app}", app}, {"{root}", root}}) {
        // Searches from the start after each replacement until no key is left. A folder whose own
        // path held the key would keep this loop going for ever.
        for (size_t at; (at = text.find(key)) != std::string::npos;)
            text.replace(at, key.size(), value);
    }
    return text;
}

TEST_P(Doctor, ReportsTheChainMarksEachFactAndGivesTheVerdict)
{
    const Scenario &s = GetParam();
    s.Arrange(this, &Vars, App, Root);
    // A failed ASSERT inside CopyPatched leaves only that helper. Without this line the doctor
    // would run on a half-arranged folder and bury the real cause under later failures.
    ASSERT_FALSE(HasFatalFailure());
    Outcome text = Run({"doctor"});
    Outcome json = Run({"doctor", "--json"});
    EXPECT_EQ(text.Exit, s.Exit) << text.Out << text.Err;
    EXPECT_EQ(json.Exit, s.Exit) << json.Out << json.Err;
    // Even a failing diagnosis belongs on standard output; the exit code alone tells a script
    // about it.
    EXPECT_EQ(text.Err, "");
    std::vector<std::string> lines = LinesOf(text.Out);
    // The checks below use the last line and size() - 1, neither of which is valid for an empty
    // list.
    ASSERT_FALSE(lines.empty());
    // One fact a line, each marked; the verdict last.
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(lines[i].rfind("[ok] ", 0) == 0 || lines[i].rfind("[no] ", 0) == 0) << lines[i];
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(lines.back().rfind(Expand(s.Verdict, App.string(), Root.string()), 0), 0u) << lines.back();
    for (const std::string &want : s.Lines)
        EXPECT_NE(std::find(lines.begin(), lines.end(), Expand(want, App.string(), Root.string())), lines.end())
            << "missing line: " << Expand(want, App.string(), Root.string()) << "\n" << text.Out;
    for (const std::string &part : s.Parts)
        EXPECT_NE(text.Out.find(Expand(part, App.string(), Root.string())), std::string::npos)
            << "missing: " << Expand(part, App.string(), Root.string()) << "\n" << text.Out;
    // Demanded of every scenario, though it matters most for UndefinedDataSource, where blaming a
    // driver would mislead.
    EXPECT_EQ(text.Out.find("driver: does not load"), std::string::npos) << text.Out;
    EXPECT_EQ(text.Out.find("s3cret"), std::string::npos) << text.Out;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.rfind("[no] event log line: ", 0) == 0; }),
              (std::ptrdiff_t)s.Logged);
    // The JSON: one object on one line, the same exit code, each fact
    // marked and worded, the verdict marked as the exit code says.
    ASSERT_EQ(std::count(json.Out.begin(), json.Out.end(), '\n'), 1) << json.Out;
    // The last argument turns exceptions off: malformed output gives a discarded value, which the
    // next line reports together with the output itself.
    nlohmann::json parsed = nlohmann::json::parse(json.Out, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << json.Out;
    EXPECT_EQ(parsed["exit"], (int)s.Exit);
    EXPECT_EQ(parsed["verdict"]["ok"], s.Exit == 0);
    ASSERT_TRUE(parsed["facts"].is_array());
    // One fact for each text line but the verdict. The second run must therefore find what the
    // first found, so the doctor may not change what it reports on, by creating the store for
    // instance.
    EXPECT_EQ(parsed["facts"].size(), lines.size() - 1);
    std::vector<std::string> texts;
    for (const nlohmann::json &fact : parsed["facts"]) {
        ASSERT_TRUE(fact["part"].is_string() && fact["ok"].is_boolean() && fact["text"].is_string()) << fact.dump();
        texts.push_back(fact["text"]);
    }
    // The keys in the order scripts have always read them; a status is a
    // number or null.
    nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(json.Out, nullptr, false);
    // The default json type sorts its keys, so order can be checked only on the second parse, into
    // ordered_json, which keeps the keys as they came.
    auto keys = [](const nlohmann::ordered_json &object) {
        std::vector<std::string> names;
        for (const auto &item : object.items())
            names.push_back(item.key());
        return names;
    };
    const std::vector<std::string> factKeys = {"part", "ok", "text", "subject", "status"};
    EXPECT_EQ(keys(ordered), (std::vector<std::string>{"facts", "verdict", "exit"}));
    std::vector<nlohmann::ordered_json> all(ordered["facts"].begin(), ordered["facts"].end());
    // The verdict has the same five keys as a fact, so it joins the list and passes through the
    // same checks.
    all.push_back(ordered["verdict"]);
    for (const nlohmann::ordered_json &fact : all) {
        EXPECT_EQ(keys(fact), factKeys) << fact.dump();
        EXPECT_TRUE(fact["subject"].is_string() && (fact["status"].is_null() || fact["status"].is_number_unsigned()))
            << fact.dump();
    }
    for (const std::string &part : s.JsonParts) {
        // JSON text is UTF-8, so the folders are filled in from their wide form through Utf8; the
        // ANSI form used for the text report would not match once a path holds an accented letter.
        std::string want = Expand(part, Utf8(App.wstring()), Utf8(Root.wstring()));
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                [&](const std::string &t) { return t.find(want) != std::string::npos; }))
            << "no fact holds: " << want << "\n" << json.Out;
    }
}

// Each scenario's Name becomes part of its test's name, so it has to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Scenarios, Doctor, testing::ValuesIn(Scenarios),
                         [](const testing::TestParamInfo<Scenario> &info) { return std::string(info.param.Name); });

}  // namespace
