#include "doctor.h"

#include <windows.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "chain.h"
#include "component_files.h"
#include "dbnsample.h"
#include "morvane.h"
#include "qarnith.h"
#include "display_list_parse.h"
#include "interfaces.h"
#include "statuses.h"
#include "verdicts.h"

namespace {

const char *const DisplayVariable = DisplayErrorsVariable;

// The interfaces of the library that report failures, by short code.
const struct {
    const char *Name;
    const char *Code;
} Interfaces[] = {
#define DOCTOR_INTERFACE(prefix, name, code) {name, code},
    QARNITH_INTERFACES(DOCTOR_INTERFACE)
#undef DOCTOR_INTERFACE
};

struct Report {
    FileFacts Program, Library;
    ServicesFacts Services;
    LocateFacts Located;
    ComponentFacts Component;
    bool DisplaySet = false;
    std::string Display;
    LogFacts Log;
    StoreFacts Store;
    bool Counted = false;
    int32_t Names = 0;
    const char *FirstFunction = "SQLGetCountDatabaseNames";
    unsigned FirstStatus = 0;
    std::vector<std::string> FirstLog;
    bool Binds = false;
    std::string Verdict;
};

// The component's own answer while it is bound; otherwise where it would
// look, asked of nobody: another call would only bind and fail again.
std::string StorePath(bool bound)
{
    std::vector<char> path(MAX_PATH * 4);
    int32_t length = 0;
    if (bound && QARNITH_STATUS(DBUGetInfo(0, 1, 0, DBN_ITEM_STORE_PATH, path.data(), (int32_t)path.size(), &length)) == 0)
        return path.data();
    // The component's rule; the program's folder stands in for its own.
    char store[COMPONENT_PATH_MAX];
    if (ComponentFilePath(DBN_STORE_VARIABLE, DBN_STORE_FILE, nullptr, store, sizeof store) == ComponentPathNone)
        return "";
    return store;
}

std::string WhyNoBind(const Report &r)
{
    if (r.Services.File.Path.empty())
        return "morvane.dll was found in none of the folders the library searches";
    if (!r.Services.Loads)
        return r.Services.File.Path + " does not load (OS status " + std::to_string(r.Services.LoadError) + ")";
    if (r.Located.Asked && r.Located.Status != 0)
        return "no component matches the binding rule (" + StatusLine(r.Located.Status) + ")";
    if (!r.Located.Chosen.empty() && !r.Component.Loads)
        return "the component " + r.Located.Chosen + " does not load (OS status " +
               std::to_string(r.Component.LoadError) + ")";
    return "the first call answered " + StatusLine(r.FirstStatus);
}

Report Examine()
{
    Report r;
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    r.Program = FileAt(self);
    r.Library = LoadedModule("qarnith.dll");
    r.Services = FindServices();
    LogFacts before = InspectLog(r.Services);
    uint64_t size = FileSize(before.Path);
    // The real thing: a first call as any command makes it.
    uint32_t result = SQLGetCountDatabaseNames(&r.Names);
    r.FirstStatus = QARNITH_STATUS(result);
    r.Binds = BoundStatus(r.FirstStatus);
    r.Counted = r.FirstStatus == 0;
    if (!r.Binds)
        r.FirstLog = LogLinesSince(before.Path, size);
    r.Store = InspectStore(StorePath(r.Binds));
    if (r.Binds)
        SQLUnloadDBNames(0);
    r.Located = Locate(r.Services);
    if (!r.Located.Chosen.empty())
        r.Component = InspectComponent(r.Located.Chosen);
    r.Display = Environment(DisplayVariable, &r.DisplaySet);
    r.Log = InspectLog(r.Services);
    r.Verdict = r.Binds ? "binds to " + (r.Located.Chosen.empty() ? std::string("a component") : r.Located.Chosen)
                        : "does not bind: " + WhyNoBind(r);
    // Bound, and still the component refused the call: say why here too.
    if (r.Binds && r.FirstStatus != 0)
        r.Verdict += "; but the first call answered " + StatusLine(r.FirstStatus);
    return r;
}

// ---- as text ----------------------------------------------------------------

struct Line {
    bool Ok;
    std::string Text;
};

std::string Described(const FileFacts &f)
{
    std::string text = f.Path;
    text += f.Version.empty() ? ", no file version" : ", version " + f.Version;
    text += f.Identification.empty() ? ", no identification string" : ", " + f.Identification;
    return text;
}

std::string Joined(const std::vector<std::string> &items, const char *between)
{
    std::string text;
    for (const std::string &i : items)
        text += (text.empty() ? "" : between) + i;
    return text;
}

std::string StepText(const MorvaneTraceStep *step)
{
    char text[4 * COMPONENT_PATH_MAX];
    FormatTraceStep(step, text, sizeof text);
    return text;
}

std::vector<Line> Lines(const Report &r)
{
    std::vector<Line> lines;
    lines.push_back({true, "program: " + Described(r.Program)});
    lines.push_back({!r.Library.Path.empty(), "library: " + (r.Library.Path.empty() ? "qarnith.dll is not loaded"
                                                                                     : Described(r.Library))});
    if (r.Services.File.Path.empty())
        lines.push_back({false, "services: morvane.dll not found; searched " + Joined(r.Services.Searched, "; ")});
    else if (!r.Services.Loads)
        lines.push_back({false, "services: " + Described(r.Services.File) + " (" + r.Services.Where +
                                    "): does not load, OS status " + std::to_string(r.Services.LoadError)});
    else
        lines.push_back({true, "services: " + Described(r.Services.File) + " (" + r.Services.Where + ")"});
    lines.push_back({true, std::string("rule: ") + BindingRule});
    if (r.Services.Loads && !r.Located.Explained)
        lines.push_back({false, "locator: this morvane.dll does not explain its choice"});
    // Worded as the locator's own trace words them.
    for (const FolderFacts &f : r.Located.Folders) {
        MorvaneTraceStep step = {sizeof step, MORVANE_STEP_FOLDER, f.Verdict, f.Error, f.Path.c_str(), "", "", ""};
        lines.push_back({f.Verdict == MORVANE_FOLDER_SEARCHED, StepText(&step)});
    }
    for (const CandidateFacts &c : r.Located.Candidates) {
        MorvaneTraceStep step = {sizeof step,         MORVANE_STEP_CANDIDATE, c.Verdict,        0, c.Path.c_str(),
                                 c.Platform.c_str(), c.Type.c_str(),         c.Version.c_str()};
        lines.push_back({c.Verdict == MORVANE_CANDIDATE_CHOSEN, StepText(&step)});
    }
    if (r.Located.Asked && r.Located.Status != 0)
        lines.push_back({false, "component: none chosen, " + StatusLine(r.Located.Status)});
    if (!r.Located.Chosen.empty()) {
        const ComponentFacts &c = r.Component;
        std::string text = "component: " + c.File.Path + (c.File.Version.empty() ? "" : ", version " + c.File.Version) +
                           ", platform " + c.Platform + ", type " + c.Type + ", version " + c.Version;
        if (!c.Loads)
            text += ": does not load, OS status " + std::to_string(c.LoadError);
        lines.push_back({c.Loads, text});
        if (c.Loads && c.Missing.empty())
            lines.push_back({true, "functions: all 15 exported"});
        else if (c.Loads)
            lines.push_back({false, "functions: " + std::to_string(15 - c.Missing.size()) + " of 15 exported; missing " +
                                        Joined(c.Missing, ", ") + " (each answers 8005)"});
    }
    std::vector<std::string> boxes, none;
    for (const auto &i : Interfaces)
        (r.DisplaySet && ListNamesCode(r.Display.c_str(), i.Code) ? boxes : none)
            .push_back(std::string(i.Name) + " (" + i.Code + ")");
    if (!r.DisplaySet)
        lines.push_back({true, std::string(DisplayVariable) + ": not set; no failure shows a message box"});
    else
        lines.push_back({true, std::string(DisplayVariable) + "=" + r.Display + ": message boxes for " +
                                   (boxes.empty() ? "no interface" : Joined(boxes, ", ")) + "; none for " +
                                   (none.empty() ? "no interface" : Joined(none, ", "))});
    lines.push_back({r.Log.Writable, "event log: " + (r.Log.Path.empty() ? std::string("none") : r.Log.Path) + ", " +
                                         (r.Log.Writable ? "writable" : "not writable") +
                                         (r.Log.Why.empty() ? "" : " (" + r.Log.Why + ")")});
    const StoreFacts &s = r.Store;
    std::string store = "store: " + s.Path + ", " + (s.Reachable ? "reachable" : "not reachable") + ", " +
                        (s.Readable ? "readable" : "not readable") + ", " + (s.Writable ? "writable" : "not writable");
    if (r.Counted)
        store += ", " + std::to_string(r.Names) + " local names";
    if (!s.Why.empty())
        store += " (" + s.Why + ")";
    lines.push_back({s.Reachable && s.Readable && s.Writable, store});
    lines.push_back({r.FirstStatus == 0, std::string("first call: ") + r.FirstFunction + " answered " +
                                             StatusLine(r.FirstStatus)});
    for (const std::string &l : r.FirstLog)
        lines.push_back({false, "event log line: " + l});
    return lines;
}

int PrintText(const Report &r)
{
    for (const Line &l : Lines(r))
        printf("%s %s\n", l.Ok ? "[ok]" : "[no]", l.Text.c_str());
    printf("verdict: %s\n", r.Verdict.c_str());
    return r.Binds ? 0 : 1;
}

// ---- as JSON ------------------------------------------------------------------

std::string Quoted(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else if (c >= 0x80) {
            // Paths and texts are in the ANSI code page; JSON wants UTF-8.
            wchar_t wide;
            char utf8[4];
            MultiByteToWideChar(CP_ACP, 0, (const char *)&c, 1, &wide, 1);
            int n = WideCharToMultiByte(CP_UTF8, 0, &wide, 1, utf8, sizeof utf8, nullptr, nullptr);
            out.append(utf8, n > 0 ? n : 0);
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

std::string Bool(bool b)
{
    return b ? "true" : "false";
}

std::string FileJson(const FileFacts &f)
{
    return "{\"path\":" + Quoted(f.Path) + ",\"version\":" + Quoted(f.Version) +
           ",\"identification\":" + Quoted(f.Identification) + "}";
}

std::string List(const std::vector<std::string> &items)
{
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? "," : "") + Quoted(items[i]);
    return out + "]";
}

int PrintJson(const Report &r)
{
    std::string j = "{";
    j += "\"program\":" + FileJson(r.Program);
    j += ",\"library\":" + FileJson(r.Library);
    j += ",\"services\":{\"file\":" + FileJson(r.Services.File) + ",\"found_in\":" + Quoted(r.Services.Where) +
         ",\"loads\":" + Bool(r.Services.Loads) + ",\"load_error\":" + std::to_string(r.Services.LoadError) +
         ",\"searched\":" + List(r.Services.Searched) + "}";
    j += ",\"rule\":" + Quoted(BindingRule);
    j += ",\"folders\":[";
    for (size_t i = 0; i < r.Located.Folders.size(); ++i) {
        const FolderFacts &f = r.Located.Folders[i];
        j += std::string(i ? "," : "") + "{\"path\":" + Quoted(f.Path) + ",\"verdict\":" +
             Quoted(VerdictText(MORVANE_STEP_FOLDER, f.Verdict)) + ",\"os_status\":" + std::to_string(f.Error) + "}";
    }
    j += "],\"candidates\":[";
    for (size_t i = 0; i < r.Located.Candidates.size(); ++i) {
        const CandidateFacts &c = r.Located.Candidates[i];
        j += std::string(i ? "," : "") + "{\"path\":" + Quoted(c.Path) + ",\"verdict\":" +
             Quoted(VerdictText(MORVANE_STEP_CANDIDATE, c.Verdict)) + ",\"chosen\":" + Bool(c.Verdict == MORVANE_CANDIDATE_CHOSEN) +
             ",\"platform\":" + Quoted(c.Platform) + ",\"type\":" + Quoted(c.Type) + ",\"version\":" +
             Quoted(c.Version) + "}";
    }
    j += "],\"locate_status\":" + std::to_string(r.Located.Asked ? r.Located.Status : 0);
    if (r.Located.Chosen.empty()) {
        j += ",\"component\":null";
    } else {
        const ComponentFacts &c = r.Component;
        j += ",\"component\":{\"file\":" + FileJson(c.File) + ",\"platform\":" + Quoted(c.Platform) +
             ",\"type\":" + Quoted(c.Type) + ",\"version\":" + Quoted(c.Version) + ",\"loads\":" + Bool(c.Loads) +
             ",\"load_error\":" + std::to_string(c.LoadError) + ",\"missing_functions\":" + List(c.Missing) + "}";
    }
    std::vector<std::string> boxes;
    for (const auto &i : Interfaces) {
        if (r.DisplaySet && ListNamesCode(r.Display.c_str(), i.Code))
            boxes.push_back(i.Name);
    }
    j += ",\"display_load_errors\":{\"set\":" + Bool(r.DisplaySet) + ",\"value\":" + Quoted(r.Display) +
         ",\"message_boxes\":" + List(boxes) + "}";
    j += ",\"event_log\":{\"path\":" + Quoted(r.Log.Path) + ",\"writable\":" + Bool(r.Log.Writable) +
         ",\"note\":" + Quoted(r.Log.Why) + "}";
    j += ",\"store\":{\"path\":" + Quoted(r.Store.Path) + ",\"reachable\":" + Bool(r.Store.Reachable) +
         ",\"readable\":" + Bool(r.Store.Readable) + ",\"writable\":" + Bool(r.Store.Writable) +
         ",\"names\":" + (r.Counted ? std::to_string(r.Names) : std::string("null")) + ",\"note\":" +
         Quoted(r.Store.Why) + "}";
    j += ",\"first_call\":{\"function\":" + Quoted(r.FirstFunction) + ",\"status\":" + std::to_string(r.FirstStatus) +
         ",\"name\":" + Quoted(DescribeStatus(r.FirstStatus)->Name) + ",\"log\":" + List(r.FirstLog) + "}";
    j += ",\"binds\":" + Bool(r.Binds) + ",\"verdict\":" + Quoted(r.Verdict) + "}";
    printf("%s\n", j.c_str());
    return r.Binds ? 0 : 1;
}

}  // namespace

int Doctor(bool json)
{
    Report r = Examine();
    return json ? PrintJson(r) : PrintText(r);
}
