/*
 * Diagnoses the chain from program to library, services, component and store, and says in one
 * verdict whether a call binds. Examine gathers everything once into a Report, including the
 * outcome of a real first call. The part functions then turn that Report into an ordered list of
 * facts, and Verdict reads the same Report on its own to name the first fault. Doctor runs these
 * steps in turn and renders the result as JSON or as lines of text. Facts are held in UTF-8
 * whatever their source, and the text rendering converts them back to the ANSI code page.
 */
#include "doctor.h"

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "chain.h"
#include "component_files.h"
#include "dbnames_functions.h"
#include "dbnsample.h"
#include "morvane.h"
#include "qarnith.h"
#include "display_list_parse.h"
#include "interfaces.h"
#include "json_text.h"
#include "library_load.h"
#include "services_functions.h"
#include "statuses.h"
#include "wide_text.h"
#include "store_use.h"
#include "verdicts.h"

namespace {

const char *const DisplayVariable = DisplayErrorsVariable;

// The interfaces of the library that report failures, by short code.
const struct {
    const char *Name;
    // The code is what gets looked up in the display variable's list; the name is only printed
    // beside it.
    const char *Code;
} Interfaces[] = {
#define DOCTOR_INTERFACE(prefix, name, code) {name, code},
    QARNITH_INTERFACES(DOCTOR_INTERFACE)
#undef DOCTOR_INTERFACE
};

// One snapshot of the whole chain. Examine is the only writer; the parts and Verdict take it as
// const, so the facts and the verdict describe the same moment.
struct Report {
    const LibraryFacts *Loaded = nullptr;  // how the library was found and loaded
    FileFacts Program, Library;
    ServicesFacts Services;
    LocateFacts Located;
    ComponentFacts Component;
    bool DisplaySet = false;
    std::string Display;
    LogFacts Log;
    StoreFacts Store;        // from the store library, UTF-8
    std::string StoreShown;  // where it is, UTF-8
    bool Counted = false;
    int32_t Names = 0;
    const char *FirstFunction = "SQLGetCountDatabaseNames";
    // Zero also when no call was made, so readers check that the library loaded before they take
    // it for success.
    unsigned FirstStatus = 0;
    // Filled only when the first call did not bind.
    std::vector<std::string> FirstLog;
    bool Binds = false;
};

// Runs the first call before looking at the rest of the chain. Fields that a missing library or
// component leaves unfilled keep their defaults, and readers must test the matching state first.
Report Examine()
{
    Report r;
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    r.Program = FileAt(self);
    // Keeps the address of the object LoadQarnith refers to, not a copy, so that object must
    // outlive the report.
    r.Loaded = &LoadQarnith();
    r.Library = LoadedModule(LIBRARY_FILE);
    r.Services = FindServices();
    // The real thing: a first call as any command makes it, when there is
    // a library to make it through.
    if (r.Loaded->State == LibraryLoaded) {
        LogFacts before = InspectLog(r.Services);
        // The log's size is taken before the call, so that the lines quoted afterwards are those
        // added since and not older failures.
        uint64_t size = FileSize(before.Path);
        uint32_t result = SQLGetCountDatabaseNames(&r.Names);
        r.FirstStatus = QARNITH_STATUS(result);
        // Binding and succeeding are separate: a call can reach the component and still answer a
        // failure, such as a store that does not open. Verdict words the two cases differently.
        r.Binds = BoundStatus(r.FirstStatus);
        r.Counted = r.FirstStatus == 0;
        if (!r.Binds)
            r.FirstLog = LogLinesSince(before.Path, size);
        // The binding is given back before the store, the locator and the component are examined
        // below.
        if (r.Binds)
            SQLUnloadDBNames(0);
    }
    // Everything from here on is gathered even when the library did not load, so one run can show
    // faults further down the chain too.
    r.Store = ProcessStoreFacts(&r.StoreShown);
    r.Located = Locate(r.Services);
    // With no component chosen, r.Component stays at its defaults and means nothing; readers check
    // Chosen before they use it.
    if (!r.Located.Chosen.empty())
        r.Component = InspectComponent(r.Located.Chosen);
    r.Display = Environment(DisplayVariable, &r.DisplaySet);
    r.Log = InspectLog(r.Services);
    return r;
}

// ---- the facts ------------------------------------------------------------------

std::string Described(const FileFacts &f)
{
    std::string text = f.Path;
    text += f.Version.empty() ? ", no file version" : ", version " + f.Version;
    text += f.Identification.empty() ? ", no identification string" : ", " + f.Identification;
    return text;
}

std::string StepText(const MorvaneTraceStep *step)
{
    char text[4 * COMPONENT_PATH_MAX];
    FormatTraceStep(step, text, sizeof text);
    return text;
}

// A declared "major.minor" as the rule compares it: the minor is
// hexadecimal, so 1.20 is minor 32, and the file version says 1.32.
std::string AsCompared(const std::string &version)
{
    // Anything but two non-empty runs of hexadecimal digits around a single dot yields an empty
    // string, so the caller can append the result unconditionally. "1", ".20", "1." and "1.2.3"
    // are all turned away here.
    size_t dot = version.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == version.size() ||
        version.find_first_not_of("0123456789abcdefABCDEF.") != std::string::npos ||
        version.find('.', dot + 1) != std::string::npos)
        return "";
    // Both halves are read in base 16, and strtoul stops at the dot by itself. "1.20" gives major
    // 1 and minor 0x20 = 32; "1.ff" gives minor 0xff = 255.
    unsigned long major = strtoul(version.c_str(), nullptr, 16);
    unsigned long minor = strtoul(version.c_str() + dot + 1, nullptr, 16);
    return " (major " + std::to_string(major) + ", minor 0x" + version.substr(dot + 1) + " = " +
           std::to_string(minor) + ", as the rule compares it)";
}

// Paths and texts are in the ANSI code page; the facts are UTF-8.
std::string Utf8(const std::string &ansi)
{
    std::wstring wide;
    // Text that cannot be converted becomes an empty string, not a partly converted one.
    return WideOfAnsi(ansi.c_str(), &wide) ? Utf8Of(wide) : std::string();
}

// For text that is UTF-8 already, as the store's facts are. No status is set here; WithStatus adds
// one where there is one to report.
DoctorFact FactUtf8(const char *part, bool ok, const std::string &text, const std::string &subject = "")
{
    DoctorFact f;
    f.Part = part;
    f.Ok = ok;
    f.Text = text;
    f.Subject = subject;
    return f;
}

// For ANSI text: the text and the subject are both converted. Passing UTF-8 here would convert it
// twice and garble every character outside ASCII. The part is not converted, so it has to be plain
// ASCII.
DoctorFact Fact(const char *part, bool ok, const std::string &ansi, const std::string &subject = "")
{
    return FactUtf8(part, ok, Utf8(ansi), Utf8(subject));
}

// Takes the fact by value and returns it, so that it can wrap Fact or FactUtf8 in one expression.
// A status of 0 is recorded as well, since HasStatus tells it from no status at all.
DoctorFact WithStatus(DoctorFact f, uint32_t status)
{
    f.HasStatus = true;
    f.Status = status;
    return f;
}

typedef std::vector<DoctorFact> Facts;

// "all N exported", or how many of N and which are missing.
std::string ExportedText(const char *what, size_t count, const std::vector<std::string> &missing)
{
    // The missing names must be among those counted, or the unsigned subtraction below would wrap.
    // With a count of 14 and two missing, the text reads "12 of 14 exported; missing" and the two
    // names.
    if (missing.empty())
        return std::string(what) + ": all " + std::to_string(count) + " exported";
    return std::string(what) + ": " + std::to_string(count - missing.size()) + " of " + std::to_string(count) +
           " exported; missing " + Joined(missing, ", ");
}

// Whether a file lies in the program's own folder.
bool BesideProgram(const std::string &file)
{
    // Only the folders are compared, and without regard to case, as Windows treats paths. When the
    // program's own folder cannot be found the answer is false, so the file is reported as coming
    // from elsewhere.
    std::wstring folder;
    return ModuleFolder(nullptr, &folder) &&
           _wcsicmp(FolderOf(WideOfPath(file.c_str())).c_str(), folder.c_str()) == 0;
}

// A file of the chain that came from elsewhere than the program's folder:
// information, which fails nothing, for a deployment that mixes copies.
void NotBesideProgram(const char *part, const std::string &file, const std::string &where, Facts *facts)
{
    // An empty path means there is no file to place, so nothing is said. The fact is marked not ok
    // and prints as [no], but Verdict does not read the list of facts, so the exit code stays as
    // it was.
    if (!file.empty() && !BesideProgram(file))
        facts->push_back(Fact(part, false,
                              std::string(part) + ": not beside the program: " + file +
                                  (where.empty() ? "" : " came from " + where),
                              file));
}

void ProgramPart(const Report &r, Facts *facts)
{
    facts->push_back(Fact("program", true, "program: " + Described(r.Program), r.Program.Path));
    const LibraryFacts &l = *r.Loaded;
    // Without a loaded library there is no module to describe, so the part ends with the reason
    // for the failure.
    if (l.State != LibraryLoaded) {
        facts->push_back(Fact("library", false, "library: " + LibraryTrouble(l), l.Path));
        return;
    }
    facts->push_back(Fact("library", true, "library: " + Described(r.Library) + " (" + l.Where + ")", r.Library.Path));
    NotBesideProgram("library", r.Library.Path, l.Where, facts);
}

// Tells three states apart: not found, found but not loading, and loaded. The folders searched and
// the PATH entries skipped are listed only in the first, where they explain the failure.
void ServicesPart(const Report &r, Facts *facts)
{
    const ServicesFacts &s = r.Services;
    if (s.File.Path.empty()) {
        facts->push_back(Fact("services", false, "services: morvane.dll not found; searched " + Joined(s.Searched, "; ")));
        for (const std::string &entry : s.Skipped)
            facts->push_back(Fact("services", false,
                                  "PATH entry " + entry + ": skipped: not an absolute folder, never searched", entry));
    } else if (!s.Loads) {
        facts->push_back(WithStatus(Fact("services", false,
                                         "services: " + Described(s.File) + " (" + s.Where +
                                             "): does not load, OS status " + std::to_string(s.LoadError),
                                         s.File.Path),
                                    s.LoadError));
    } else {
        facts->push_back(Fact("services", true, "services: " + Described(s.File) + " (" + s.Where + ")", s.File.Path));
        // A second fact, apart from the one above, because a morvane.dll can load and still lack
        // functions the library calls.
        facts->push_back(
            Fact("services", s.Missing.empty(), ExportedText("services functions", ServicesCount, s.Missing), s.File.Path));
        NotBesideProgram("services", s.File.Path, s.Where, facts);
    }
}

// The rule, the trust policy in force, then the locator's folders and
// candidates, worded as its own trace words them.
void LocatorPart(const Report &r, Facts *facts)
{
    facts->push_back(Fact("rule", true, std::string("rule: ") + BindingRule));
    if (r.Services.Loads && !r.Located.Explained)
        facts->push_back(Fact("locator", false, "locator: this morvane.dll does not explain its choice",
                              r.Services.File.Path));
    if (!r.Located.Policy.empty()) {
        // The members are set by position: the structure's own size, the kind of step, verdict,
        // status, then five strings. Those a step has no use for are empty, not null. The pointers
        // borrow from the Report, so a step is formatted at once and not kept.
        MorvaneTraceStep step = {sizeof step, MORVANE_STEP_POLICY, 0, 0, r.Located.Policy.c_str(), "", "", "", ""};
        facts->push_back(Fact("trust", true, StepText(&step)));
    }
    for (const FolderFacts &f : r.Located.Folders) {
        MorvaneTraceStep step = {sizeof step, MORVANE_STEP_FOLDER, f.Verdict, f.Error, f.Path.c_str(), "", "", "", ""};
        facts->push_back(Fact("folder", f.Verdict == MORVANE_FOLDER_SEARCHED, StepText(&step), f.Path));
    }
    for (const CandidateFacts &c : r.Located.Candidates) {
        MorvaneTraceStep step = {sizeof step,        MORVANE_STEP_CANDIDATE, c.Verdict,         c.Status,
                                 c.Path.c_str(),     c.Platform.c_str(),     c.Type.c_str(),    c.Version.c_str(),
                                 c.Signer.c_str()};
        // Only the chosen candidate counts as ok. One passed over shows as [no] even when another
        // was chosen and everything works.
        facts->push_back(Fact("candidate", c.Verdict == MORVANE_CANDIDATE_CHOSEN, StepText(&step), c.Path));
    }
}

void ComponentPart(const Report &r, Facts *facts)
{
    // The status counts only when the locator was asked; otherwise it says nothing about the
    // component.
    if (r.Located.Asked && r.Located.Status != 0)
        facts->push_back(WithStatus(
            Fact("component", false, "component: none chosen, " + StatusLine(r.Located.Status)), r.Located.Status));
    if (r.Located.Chosen.empty())
        return;
    const ComponentFacts &c = r.Component;
    std::string text = "component: " + c.File.Path +
                       (c.File.Version.empty() ? ", no file version" : ", file version " + c.File.Version) +
                       ", platform " + c.Platform + ", type " + c.Type + ", version " + c.Version + AsCompared(c.Version);
    if (!c.Loads)
        text += ": does not load, OS status " + std::to_string(c.LoadError);
    // One fact carries both the identity and any load failure, so a component that does not load
    // is still shown with its type and version. Its exports are reported only when it loads.
    facts->push_back(Fact("component", c.Loads, text, c.File.Path));
    NotBesideProgram("component", c.File.Path, "", facts);
    if (c.Loads)
        facts->push_back(Fact("functions", c.Missing.empty(),
                              ExportedText("functions", DBNAMES_COUNT, c.Missing) +
                                  (c.Missing.empty() ? "" : " (each answers " + std::to_string(StatusNotAvailable) + ")"),
                              c.File.Path));
}

void DisplayPart(const Report &r, Facts *facts)
{
    // Unset is told apart from set but empty by the flag, not by the text.
    if (!r.DisplaySet) {
        facts->push_back(Fact("display", true, std::string(DisplayVariable) + ": not set; no failure shows a message box"));
        return;
    }
    std::vector<std::string> boxes, none;
    // The conditional picks which of the two lists receives the name, so each interface lands in
    // exactly one of them.
    for (const auto &i : Interfaces)
        (ListNamesCode(r.Display.c_str(), i.Code) ? boxes : none).push_back(std::string(i.Name) + " (" + i.Code + ")");
    facts->push_back(Fact("display", true,
                          std::string(DisplayVariable) + "=" + r.Display + ": message boxes for " +
                              (boxes.empty() ? "no interface" : Joined(boxes, ", ")) + "; none for " +
                              (none.empty() ? "no interface" : Joined(none, ", "))));
}

void EventLogPart(const Report &r, Facts *facts)
{
    facts->push_back(Fact("event-log", r.Log.Writable,
                          "event log: " + (r.Log.Path.empty() ? std::string("none") : r.Log.Path) + ", " +
                              (r.Log.Writable ? "writable" : "not writable") +
                              (r.Log.Why.empty() ? "" : " (" + r.Log.Why + ")"),
                          r.Log.Path));
}

void StorePart(const Report &r, Facts *facts)
{
    // The store's facts skip Fact and its conversion, being UTF-8 from the start.
    for (const StoreFact &f : r.Store)
        facts->push_back(FactUtf8("store", f.Ok, f.Text, r.StoreShown));
}

void FirstCallPart(const Report &r, Facts *facts)
{
    if (r.Loaded->State != LibraryLoaded) {
        facts->push_back(Fact("first-call", false, std::string("first call: not made: there is no ") + LIBRARY_FILE +
                                                       " to make it through"));
        return;
    }
    facts->push_back(WithStatus(Fact("first-call", r.FirstStatus == 0,
                                     std::string("first call: ") + r.FirstFunction + " answered " +
                                         StatusLine(r.FirstStatus)),
                                r.FirstStatus));
    // Log lines appear only after a call that did not bind, and all are marked not ok because they
    // accompany that failure.
    for (const std::string &l : r.FirstLog)
        facts->push_back(Fact("first-call", false, "event log line: " + l, r.Log.Path));
}

// The parts of the report, in the order of the chain.
void (*const Parts[])(const Report &, Facts *) = {ProgramPart, ServicesPart,  LocatorPart, ComponentPart,
                                                  DisplayPart, EventLogPart, StorePart,   FirstCallPart};

// The order of Parts is the order in which both renderings receive the facts; a new part has to be
// placed where it belongs in the chain.
Facts FactsOf(const Report &r)
{
    Facts facts;
    for (auto part : Parts)
        part(r, &facts);
    return facts;
}

// The first part of the chain at fault, or the component bound.
DoctorFact Verdict(const Report &r)
{
    const ServicesFacts &s = r.Services;
    // The name can be missing even after a successful bind, since the locator's findings are
    // gathered separately from the call; the wording then falls back to "a component".
    std::string bound = r.Located.Chosen.empty() ? std::string("a component") : r.Located.Chosen;
    if (r.Loaded->State != LibraryLoaded)
        return Fact("library", false, "does not start: " + LibraryTrouble(*r.Loaded), r.Loaded->Path);
    if (s.File.Path.empty())
        return Fact("services", false, "does not bind: morvane.dll was found in none of the folders the library searches");
    if (!s.Loads)
        return WithStatus(Fact("services", false,
                               "does not bind: " + s.File.Path + " does not load (OS status " +
                                   std::to_string(s.LoadError) + ")",
                               s.File.Path),
                          s.LoadError);
    // Tested before the locator's result, because a services library that lacks functions is the
    // earlier fault and can be the cause of what follows.
    if (!s.Missing.empty())
        return WithStatus(Fact("services", false,
                               "does not work: " + s.File.Path + " lacks " + Joined(s.Missing, ", ") +
                                   ", so calls answer " + std::to_string(StatusNotAvailable) +
                                   "; use the morvane.dll shipped with the library",
                               s.File.Path),
                          StatusNotAvailable);
    if (r.Located.Asked && r.Located.Status != 0)
        return WithStatus(Fact("component", false,
                               "does not bind: no component matches the binding rule (" +
                                   StatusLine(r.Located.Status) + ")"),
                          r.Located.Status);
    if (!r.Located.Chosen.empty() && !r.Component.Loads)
        return WithStatus(Fact("component", false,
                               "does not bind: the component " + r.Located.Chosen + " does not load (OS status " +
                                   std::to_string(r.Component.LoadError) + ")",
                               r.Located.Chosen),
                          r.Component.LoadError);
    // Reached when no link examined above was at fault, yet the call did not bind. The status it
    // answered is then the only evidence left.
    if (!r.Binds)
        return WithStatus(Fact("library", false, "does not bind: the first call answered " + StatusLine(r.FirstStatus)),
                          r.FirstStatus);
    // The store's own facts say what is wrong with it.
    if (StoreStatus(r.FirstStatus))
        return WithStatus(FactUtf8("store", false,
                                   Utf8("binds to " + bound + ", but the store ") + r.StoreShown +
                                       Utf8(" fails: " + StatusLine(r.FirstStatus)),
                                   r.StoreShown),
                          r.FirstStatus);
    // The component is bound and the failure is not one of the store's, so it is put down to the
    // component.
    if (r.FirstStatus != 0)
        return WithStatus(Fact("component", false,
                               "binds to " + bound + ", but the first call answered " + StatusLine(r.FirstStatus),
                               r.Located.Chosen),
                          r.FirstStatus);
    // A database that answers, but not as the component needs (rights, a
    // table made by hand): its first fault.
    for (const StoreFact &f : r.Store) {
        // Only a store whose shown location starts with "odbc:" can fail the verdict here. For a
        // file store, a fact that is not ok stays in the list, and the verdict is still that it
        // binds. The seven characters "store: " are cut from the front of the fact, as the
        // sentence has named the store already.
        if (!f.Ok && r.StoreShown.compare(0, 5, "odbc:") == 0)
            return FactUtf8("store", false,
                            Utf8("binds to " + bound + ", but the store ") + r.StoreShown +
                                Utf8(" is not as the component needs it: ") +
                                (f.Text.compare(0, 7, "store: ") == 0 ? f.Text.substr(7) : f.Text),
                            r.StoreShown);
    }
    return Fact("component", true, "binds to " + bound, r.Located.Chosen);
}

// ---- the two renderings ------------------------------------------------------------

// Text from files (names, identification strings) may hold control
// characters: written as \xHH, as the event log writes them, no line of
// the report can be forged by a file.
std::string Printable(const std::string &text)
{
    std::string out;
    // The bytes are taken as unsigned: as signed values those from 0x80 up would be negative, pass
    // the test for less than 0x20 and be escaped. A line feed becomes the four characters \x0A,
    // while accented letters pass unchanged.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += (char)c;
        }
    }
    return out;
}

}  // namespace

int Doctor(bool json)
{
    Report r = Examine();
    Facts facts = FactsOf(r);
    DoctorFact verdict = Verdict(r);
    // The verdict alone decides the exit code. Facts marked [no] may stand beside a 0, for example
    // a library that came from another folder.
    int exit = verdict.Ok ? 0 : 1;
    if (json) {
        // The JSON writer gets the facts as they are, in UTF-8 and not passed through Printable,
        // together with the exit code about to be returned.
        fputs(DoctorJson(facts, verdict, exit).c_str(), stdout);
    } else {
        // Conversion to the ANSI code page comes first and the escaping last, so the escaping
        // covers the very bytes that are printed.
        for (const DoctorFact &f : facts)
            printf("%s %s\n", f.Ok ? "[ok]" : "[no]", Printable(AnsiForPrinting(f.Text)).c_str());
        printf("verdict: %s\n", Printable(AnsiForPrinting(verdict.Text)).c_str());
    }
    return exit;
}
