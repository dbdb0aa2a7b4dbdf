// The locator of morvane.dll among bad candidates: files passed over by
// their headers, identification strings sought only where they can be,
// and every verdict told to the explaining export and to MORVANE_TRACE.
#include <regex>

#include "app_folder.h"
#include "morvane.h"
#include "morvane_trace.h"

// Both have C linkage, so that their C definitions are found under unmangled names.
extern "C" uint32_t TraceStepSizeInC(void);
extern "C" uint32_t CandidateVerdictsInC(void);

namespace {

// The range includes both ends' neighbours in the table: 0.ff lies just below 1.00 and 2.00 just
// above 1.ff.
const char Rule[] = "lib:///*.dll;platform=w3;type=DIF;version=1.00..1.ff";
// This string satisfies Rule in platform, type and version. A file carrying it can therefore be
// refused only for its headers or for where the string stands.
const std::string Identified = "@(#);producer=Elsewhere;platform=w3;type=DIF;version=1.20;desc=planted";

// The bad candidates, each made from a real file or from nothing, with
// the verdict the locator must give it.
struct BadCandidate {
    // Names are numbered so that they sort in table order and before zsample.dll; the expected
    // verdicts below rely on that order.
    const char *Name;
    void (*Make)(const fs::path &path);
    uint32_t Verdict;
};

void ShortMz(const fs::path &p)
{
    // 65 bytes: a DOS signature, then an identification string as padding.
    std::string text = "MZ" + Identified;
    // The text has 72 characters, so this cuts it: 65 are left, ending in "desc=", with platform,
    // type and version whole. A DOS header takes 64 bytes and keeps the offset of the PE header in
    // its last four, where this file has the letters "desc".
    text.resize(65, ' ');
    WriteFile(p, text);
}

void X64Sample(const fs::path &p)
{
    // The copy stays a complete component with a fitting string; only the machine field in its
    // headers is changed.
    fs::copy_file(Built("dbnsample.dll"), p);
    SetMachineX64(p);
}

void CutSample(const fs::path &p)
{
    // The headers whole, the sections' data cut off.
    WriteFile(p, ReadFile(Built("dbnsample.dll")).substr(0, 1024));
}

void PlainText(const fs::path &p)
{
    // The string stands at the very start, without a DOS signature in front of it.
    WriteFile(p, Identified + "\n");
}

void TrailingIdentification(const fs::path &p)
{
    // A DLL without a string of its own, one appended after its sections:
    // outside the initialised data, so not a declaration.
    WriteFile(p, ReadFile(Fixture("noidentification.dll")) + Identified + std::string(1, '\0'));
}

// Each of these four is a library that misses the rule in one point: platform w1, type XYZ,
// version 0.ff and version 2.00.
void OtherPlatform(const fs::path &p) { fs::copy_file(Fixture("otherplatform.dll"), p); }
void OtherType(const fs::path &p) { fs::copy_file(Fixture("othertype.dll"), p); }
void TooOld(const fs::path &p) { fs::copy_file(Fixture("tooold.dll"), p); }
void TooNew(const fs::path &p) { fs::copy_file(Fixture("toonew.dll"), p); }

const BadCandidate BadCandidates[] = {
    {"a01.dll", ShortMz, MORVANE_CANDIDATE_NOT_DLL},
    {"a02.dll", X64Sample, MORVANE_CANDIDATE_NOT_DLL},
    {"a03.dll", CutSample, MORVANE_CANDIDATE_NOT_DLL},
    {"a04.dll", PlainText, MORVANE_CANDIDATE_NOT_DLL},
    {"a05.dll", TrailingIdentification, MORVANE_CANDIDATE_NO_IDENTIFICATION},
    {"a06.dll", OtherPlatform, MORVANE_CANDIDATE_OTHER_PLATFORM},
    {"a07.dll", OtherType, MORVANE_CANDIDATE_OTHER_TYPE},
    {"a08.dll", TooOld, MORVANE_CANDIDATE_VERSION_BELOW},
    {"a09.dll", TooNew, MORVANE_CANDIDATE_VERSION_ABOVE},
};

// StartFn serves scmStop as well, which has the same parameters. The convention must match the
// exports: in 32-bit code a __stdcall function clears its own arguments, and a mismatch would
// unbalance the stack.
typedef uint32_t(__stdcall *StartFn)(int32_t *, uint32_t);
typedef uint32_t(__stdcall *LocateFn)(int32_t, void *, const char *, char **);
typedef uint32_t(__stdcall *FreeFn)(int32_t, char *);

// Holds the texts as strings of its own, so the steps can be read after the call that reported
// them has returned.
struct Step {
    uint32_t Kind, Verdict, Status;
    std::string Text, Type;
};

void __stdcall Record(void *context, const MorvaneTraceStep *step)
{
    // Catches a library and a test built with different layouts of the step. The context is the
    // vector that the caller handed to the explaining export.
    EXPECT_EQ(step->Size, sizeof *step);
    ((std::vector<Step> *)context)->push_back({step->Step, step->Verdict, step->Status, step->Text, step->Type});
}

class Locator : public AppFolder {
protected:
    // The bad candidates in `folder`, and the sample component after them.
    void PlantAll(const fs::path &folder)
    {
        // Accepts a folder that is already there, such as App. The copies below do not overwrite,
        // so a folder can be planted only once.
        fs::create_directories(folder);
        for (const BadCandidate &c : BadCandidates)
            c.Make(folder / c.Name);
        fs::copy_file(Built("dbnsample.dll"), folder / "zsample.dll");
    }
};

TEST_F(Locator, BadCandidatesBesideAGoodOneArePassedOverAndTheGoodOneIsChosen)
{
    // dbnsample.dll is left out, so zsample.dll is the only component here that fits the rule, and
    // a successful add shows that it was chosen.
    LayOut({"dbnames.exe", "qarnith.dll", "morvane.dll"});
    PlantAll(App);
    Outcome add = Run({"add", "found"});
    EXPECT_EQ(add.Exit, 0u) << add.Err;
    EXPECT_EQ(add.Out, "added found\n");
    Outcome version = Run({"version"});
    EXPECT_EQ(version.Out.rfind("component: Sample Database Names Component 1.20\n", 0), 0u) << version.Out;
    // The store exists only if the added name went through the component to the disk.
    EXPECT_TRUE(fs::exists(Store));
}

TEST_F(Locator, ExplainingExportTellsEveryVerdictInOrderAndAgreesWithLocateFile)
{
    fs::path first = Root / "first", second = Root / "second", missing = Root / "missing";
    PlantAll(second);
    fs::create_directories(first);
    // Leaves the first folder searched but without a candidate, as *.dll does not match this name.
    WriteFile(first / "x.txt", "not matched by the pattern");
    WriteFile(Root / "plain-file", "");
    // Set on the test's own process and not in Vars, because morvane.dll is loaded into this
    // process below. The four entries are a missing folder, a file, a folder without libraries and
    // the planted one.
    SetEnvironmentVariableA(MORVANE_PATH_VARIABLE,
                            (missing.string() + ";" + (Root / "plain-file").string() + ";" + first.string() + ";" +
                             second.string())
                                .c_str());
    HMODULE scm = LoadLibraryA(Built("morvane.dll").string().c_str());
    ASSERT_NE(scm, nullptr);
    // The cast goes through void * because GetProcAddress returns a pointer to a function of
    // another signature.
    auto start = (StartFn)(void *)GetProcAddress(scm, "scmStart");
    auto stop = (StartFn)(void *)GetProcAddress(scm, "scmStop");
    auto locate = (LocateFn)(void *)GetProcAddress(scm, "scmModLocateFile");
    auto release = (FreeFn)(void *)GetProcAddress(scm, "scmFreeASCIIZ");
    auto explain = (MorvaneLocateExplainFunction)(void *)GetProcAddress(scm, "scmModLocateExplain");
    ASSERT_NE(explain, nullptr);
    int32_t handle = -1;
    ASSERT_EQ(start(&handle, 0), 0u);

    std::vector<Step> steps;
    ASSERT_EQ(explain(handle, Rule, Record, &steps), 0u);
    char *path = nullptr;
    // The same rule through the ordinary export: its answer must equal the text of the last
    // explained step.
    ASSERT_EQ(locate(handle, nullptr, Rule, &path), 0u);
    // Copied before the release below, after which the library's string may no longer be read.
    std::string located = path;
    release(handle, path);

    // The rule, the program's folder (this test's, no component in it),
    // the four MORVANE_PATH entries, every bad candidate, the chosen one.
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps.front().Kind, (uint32_t)MORVANE_STEP_RULE);
    EXPECT_EQ(steps.front().Text, Rule);
    EXPECT_EQ(steps.back().Kind, (uint32_t)MORVANE_STEP_RESULT);
    EXPECT_EQ(steps.back().Status, 0u);
    EXPECT_EQ(steps.back().Text, located);
    // Compared without regard to letter case, as Windows treats paths.
    EXPECT_EQ(_stricmp(located.c_str(), (second / "zsample.dll").string().c_str()), 0) << located;
    std::vector<std::pair<std::string, uint32_t>> folders, candidates;
    // Splits the steps into two lists, each in the order reported. Candidates keep only their file
    // name, folders their whole path.
    for (const Step &s : steps) {
        if (s.Kind == MORVANE_STEP_FOLDER)
            folders.push_back({s.Text, s.Verdict});
        if (s.Kind == MORVANE_STEP_CANDIDATE)
            candidates.push_back({fs::path(s.Text).filename().string(), s.Verdict});
    }
    // A missing folder and a plain file each get a verdict and are passed over; the search goes on
    // to the entries after them.
    std::vector<std::pair<std::string, uint32_t>> wantFolders = {
        {Here().string(), MORVANE_FOLDER_SEARCHED},
        {missing.string(), MORVANE_FOLDER_MISSING},
        {(Root / "plain-file").string(), MORVANE_FOLDER_NOT_A_FOLDER},
        {first.string(), MORVANE_FOLDER_SEARCHED},
        {second.string(), MORVANE_FOLDER_SEARCHED},
    };
    EXPECT_EQ(folders, wantFolders);
    std::vector<std::pair<std::string, uint32_t>> wantCandidates;
    for (const BadCandidate &c : BadCandidates)
        wantCandidates.push_back({c.Name, c.Verdict});
    wantCandidates.push_back({"zsample.dll", MORVANE_CANDIDATE_CHOSEN});
    // The test folder's own DLLs come first: none of them is a DIF component.
    std::vector<std::pair<std::string, uint32_t>> fromSecond(candidates.end() - std::min(candidates.size(), wantCandidates.size()),
                                                             candidates.end());
    // Compares the last ten candidates, the nine bad ones and zsample.dll. The std::min above
    // keeps the start inside the vector when fewer were reported, so that case ends in a failed
    // comparison.
    EXPECT_EQ(fromSecond, wantCandidates);
    // The bound is written as a sum because the sizes are unsigned: with 3 candidates and 10
    // wanted, a subtraction would wrap to a huge number, while 0+10 < 3 simply ends the loop.
    for (size_t i = 0; i + wantCandidates.size() < candidates.size(); ++i)
        EXPECT_NE(candidates[i].second, (uint32_t)MORVANE_CANDIDATE_CHOSEN) << candidates[i].first;

    // A search that finds nothing ends with its status; a bad rule is
    // told as the rule and the result only.
    steps.clear();
    // Record appends to the vector, so it is cleared before each search; otherwise the steps of
    // the last one would still be in front.
    EXPECT_EQ(explain(handle, "lib:///*.dll;type=NONE", Record, &steps), (uint32_t)Morvane_StatusScmNoMatch);
    EXPECT_EQ(steps.back().Status, (uint32_t)Morvane_StatusScmNoMatch);
    EXPECT_EQ(steps.back().Text, "");
    steps.clear();
    EXPECT_EQ(explain(handle, "lib://host/*.dll", Record, &steps), (uint32_t)Morvane_StatusScmBadRule);
    // With a host in it the rule is refused before the search, so there is no folder or candidate
    // step between the two.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[1].Status, (uint32_t)Morvane_StatusScmBadRule);
    // Without a callback the export still searches and returns the same status.
    EXPECT_EQ(explain(handle, Rule, nullptr, nullptr), 0u);
    // A number that no start gave out must be refused and not taken for the open handle.
    EXPECT_EQ(explain(handle + 1, Rule, Record, &steps), (uint32_t)Morvane_StatusScmBadHandle);
    // Stopped before the library is freed, since the function pointers lead into it.
    stop(&handle, 0);
    FreeLibrary(scm);
    SetEnvironmentVariableA(MORVANE_PATH_VARIABLE, nullptr);
}

TEST_F(Locator, TraceHeaderReadsTheSameInC)
{
    // Compares what a C compiler and this one make of the same header; a difference in packing or
    // enumerators would make a callback misread its step.
    EXPECT_EQ(TraceStepSizeInC(), sizeof(MorvaneTraceStep));
    EXPECT_EQ(CandidateVerdictsInC(), (uint32_t)MORVANE_CANDIDATE_COUNT);
}

// The trace as a user turns it on: MORVANE_TRACE names a file, or is "1"
// for the event log; either way the search and its answer are unchanged.
TEST_F(Locator, TraceRecordsRuleFoldersVerdictsAndResult)
{
    LayOut({"dbnames.exe", "qarnith.dll", "morvane.dll"});
    fs::path extra = Root / "extra";
    PlantAll(extra);
    // The first entry is never created, so the trace must show a skipped folder before the
    // searched one.
    Vars["MORVANE_PATH"] = (Root / "nowhere").string() + ";" + extra.string();
    const fs::path trace = Root / "trace.txt";
    // The file case has no Value of its own: the trace path is known only at run time and is put
    // in below.
    struct Case {
        const char *Value;
        bool ToLog;
    } cases[] = {{nullptr, false}, {"1", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ToLog ? "to the event log" : "to a file");
        Vars["MORVANE_TRACE"] = c.ToLog ? c.Value : trace.string();
        std::error_code ignored;
        // Starts each round with an empty log, so that only this round's lines are compared. The
        // error_code form does not throw.
        fs::remove(Log, ignored);
        Outcome o = Run({"count"});
        EXPECT_EQ(o.Exit, 0u) << o.Err;
        EXPECT_EQ(o.Out, "0\n");
        std::vector<std::string> lines;
        // A log line has a prefix before the message; the group takes the part from "locate:" on,
        // so both cases can be compared with one list. Other log lines do not match and are
        // dropped, while the trace file must hold nothing but the trace.
        std::regex logged(R"(\S+ Locator trace pid=\d+: (locate: .*))");
        for (const std::string &l : LinesOf(ReadFile(c.ToLog ? Log : trace))) {
            std::smatch m;
            if (!c.ToLog)
                lines.push_back(l);
            else if (std::regex_match(l, m, logged))
                lines.push_back(m[1]);
        }
        // The program's folder comes before the MORVANE_PATH entries, and its own libraries are
        // judged too. Refused headers and a missing string leave no attributes to show, so those
        // lines have no brackets.
        std::vector<std::string> want = {
            std::string("locate: rule ") + Rule,
            "locate: folder " + App.string() + ": searched",
            "locate: candidate " + (App / "morvane.dll").string() +
                ": other type (platform=w3;type=scm;version=1.00)",
            "locate: candidate " + (App / "qarnith.dll").string() + ": other type (platform=w3;type=dbn;version=)",
            "locate: folder " + (Root / "nowhere").string() + ": skipped: missing",
            "locate: folder " + extra.string() + ": searched",
            "locate: candidate " + (extra / "a01.dll").string() + ": not a PE32 i386 DLL",
            "locate: candidate " + (extra / "a02.dll").string() + ": not a PE32 i386 DLL",
            "locate: candidate " + (extra / "a03.dll").string() + ": not a PE32 i386 DLL",
            "locate: candidate " + (extra / "a04.dll").string() + ": not a PE32 i386 DLL",
            "locate: candidate " + (extra / "a05.dll").string() + ": no identification string",
            "locate: candidate " + (extra / "a06.dll").string() + ": other platform (platform=w1;type=DIF;version=1.20)",
            "locate: candidate " + (extra / "a07.dll").string() + ": other type (platform=w3;type=XYZ;version=1.20)",
            "locate: candidate " + (extra / "a08.dll").string() +
                ": version below the range (platform=w3;type=DIF;version=0.ff)",
            "locate: candidate " + (extra / "a09.dll").string() +
                ": version above the range (platform=w3;type=DIF;version=2.00)",
            "locate: candidate " + (extra / "zsample.dll").string() + ": chosen (platform=w3;type=DIF;version=1.20)",
            "locate: result " + (extra / "zsample.dll").string(),
        };
        // Equality of the whole lists also fails on an extra line or a changed order.
        EXPECT_EQ(lines, want);
        fs::remove(trace, ignored);
    }
    // A trace that cannot be written stops nothing.
    Vars["MORVANE_TRACE"] = (Root / "no-such-folder" / "trace.txt").string();
    // The folder for the trace file does not exist, yet the exit code and the answer must be those
    // of a run that can write it.
    Outcome o = Run({"count"});
    EXPECT_EQ(o.Exit, 0u) << o.Err;
    EXPECT_EQ(o.Out, "0\n");
}

}  // namespace
