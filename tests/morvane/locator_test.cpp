// The locator of morvane.dll among bad candidates: files passed over by
// their headers, identification strings sought only where they can be,
// and every verdict told to the explaining export and to MORVANE_TRACE.
#include <map>
#include <regex>

#include "image_parse.h"
#include "locator_fixture.h"
#include "verdict_cache_parse.h"

extern "C" uint32_t TraceStepSizeInC(void);
extern "C" uint32_t CandidateVerdictsInC(void);

namespace {

const std::string Identified = "@(#);producer=Elsewhere;platform=w3;type=DIF;version=1.20;desc=planted";

// The bad candidates, each made from a real file or from nothing, with
// the verdict the locator must give it.
struct BadCandidate {
    const char *Name;
    void (*Make)(const fs::path &path);
    uint32_t Verdict;
};

void ShortMz(const fs::path &p)
{
    // 65 bytes: a DOS signature, then an identification string as padding.
    std::string text = "MZ" + Identified;
    text.resize(65, ' ');
    WriteFile(p, text);
}

void X64Sample(const fs::path &p)
{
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
    WriteFile(p, Identified + "\n");
}

void TrailingIdentification(const fs::path &p)
{
    // A DLL without a string of its own, one appended after its sections:
    // outside the initialised data, so not a declaration.
    WriteFile(p, ReadFile(Fixture("noidentification.dll")) + Identified + std::string(1, '\0'));
}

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

class Locator : public AppFolder {
protected:
    // Searches made in this process use no cache unless a case asks.
    void SetUp() override
    {
        AppFolder::SetUp();
        SetEnvironmentVariableW(L"MORVANE_CACHE", L"0");
    }
    void TearDown() override
    {
        SetEnvironmentVariableW(L"MORVANE_CACHE", nullptr);
        AppFolder::TearDown();
    }

    // The bad candidates in `folder`, and the sample component after them.
    void PlantAll(const fs::path &folder)
    {
        fs::create_directories(folder);
        for (const BadCandidate &c : BadCandidates)
            c.Make(folder / c.Name);
        fs::copy_file(Built("dbnsample.dll"), folder / "zsample.dll");
    }
};

TEST_F(Locator, BadCandidatesBesideAGoodOneArePassedOverAndTheGoodOneIsChosen)
{
    LayOutWithout("dbnsample.dll");
    PlantAll(App);
    Outcome add = Run({"add", "found"});
    EXPECT_EQ(add.Exit, 0u) << add.Err;
    EXPECT_EQ(add.Out, "added found\n");
    Outcome version = Run({"version"});
    EXPECT_EQ(version.Out.rfind("component: Sample Database Names Component 1.20\n", 0), 0u) << version.Out;
    EXPECT_TRUE(fs::exists(Store));
}

TEST_F(Locator, LocatorPassesOverWrongTypeAndVersionsOutOfRange)
{
    // Every decoy sorts before the sample component, so only the checks of
    // type and version keep them from being chosen; qarnith.dll itself
    // declares type "dbn".
    LayOutWithout("dbnsample.dll");
    Place(Fixture("othertype.dll"), "a1.dll");
    Place(Fixture("tooold.dll"), "a2.DLL");
    Place(Fixture("toonew.dll"), "a3.dll");
    WriteFile(App / "a4.dll", "@(#);platform=w3;type=DIF;version=1.20;not an image\n");
    Place(Built("dbnsample.dll"), "ZSAMPLE.DLL");
    Outcome o = Run({"version"});
    EXPECT_EQ(o.Exit, 0u) << o.Err;
    EXPECT_EQ(o.Out.rfind("component: Sample Database Names Component 1.20\n", 0), 0u) << o.Out;
    EXPECT_EQ(Run({"add", "found"}).Exit, 0u);
    EXPECT_TRUE(fs::exists(Store));
}

std::string Slashed(const fs::path &p)
{
    std::string s = p.string();
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

TEST_F(Locator, LocateFileChoosesAmongCandidatesInSearchOrder)
{
    fs::path ruleDir = Root / "ruledir", pathA = Root / "pathA", pathB = Root / "pathB";
    for (const fs::path &d : {ruleDir, pathA, pathB})
        fs::create_directories(d);
    fs::copy_file(Fixture("othertype.dll"), ruleDir / "c1.dll");
    fs::copy_file(Fixture("toonew.dll"), ruleDir / "c2.dll");
    fs::copy_file(Fixture("tooold.dll"), pathA / "c3.dll");
    fs::copy_file(Fixture("inrange.dll"), pathA / "C9.DLL");
    fs::copy_file(Built("dbnsample.dll"), pathB / "c0.dll");
    fs::copy_file(Built("qarnith.dll"), ruleDir / "a.dll");

    LoadedServices scm;
    int32_t handle = -1;
    ASSERT_EQ(SCM(scm, scmStart)(&handle, 0), 0u);
    auto locate = [&](const std::string &rule, std::string *found) {
        char *path = nullptr;
        uint32_t status = SCM(scm, scmModLocateFile)(handle, nullptr, rule.c_str(), &path);
        if (status == 0) {
            *found = path;
            EXPECT_EQ(SCM(scm, scmFreeASCIIZ)(handle, path), 0u);
        }
        return status;
    };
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
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Rule + " with MORVANE_PATH=" + c.SearchPath);
        setPath(c.SearchPath);
        std::string found;
        EXPECT_EQ(locate(c.Rule, &found), c.Status);
        if (c.Status == 0) {
            EXPECT_EQ(_stricmp(found.c_str(), c.Found.string().c_str()), 0) << found;
        }
    }
    setPath("");
    EXPECT_EQ(SCM(scm, scmStop)(&handle, 0), 0u);
}

TEST_F(Locator, ExplainingExportTellsEveryVerdictInOrderAndAgreesWithLocateFile)
{
    fs::path first = Root / "first", second = Root / "second", missing = Root / "missing";
    PlantAll(second);
    fs::create_directories(first);
    WriteFile(first / "x.txt", "not matched by the pattern");
    WriteFile(Root / "plain-file", "");
    SetEnvironmentVariableA(MORVANE_PATH_VARIABLE,
                            (missing.string() + ";" + (Root / "plain-file").string() + ";" + first.string() + ";" +
                             second.string())
                                .c_str());
    HMODULE scm = LoadLibraryA(Built("morvane.dll").string().c_str());
    ASSERT_NE(scm, nullptr);
    auto start = (ScmFn_scmStart)(void *)GetProcAddress(scm, "scmStart");
    auto stop = (ScmFn_scmStop)(void *)GetProcAddress(scm, "scmStop");
    auto locate = (ScmFn_scmModLocateFile)(void *)GetProcAddress(scm, "scmModLocateFile");
    auto release = (ScmFn_scmFreeASCIIZ)(void *)GetProcAddress(scm, "scmFreeASCIIZ");
    auto explain = (MorvaneLocateExplainFunction)(void *)GetProcAddress(scm, "scmModLocateExplain");
    ASSERT_NE(explain, nullptr);
    int32_t handle = -1;
    ASSERT_EQ(start(&handle, 0), 0u);

    std::vector<Step> steps;
    ASSERT_EQ(explain(handle, Rule, Record, &steps), 0u);
    char *path = nullptr;
    ASSERT_EQ(locate(handle, nullptr, Rule, &path), 0u);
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
    EXPECT_EQ(_stricmp(located.c_str(), (second / "zsample.dll").string().c_str()), 0) << located;
    std::vector<std::pair<std::string, uint32_t>> folders, candidates;
    for (const Step &s : steps) {
        if (s.Kind == MORVANE_STEP_FOLDER)
            folders.push_back({s.Text, s.Verdict});
        if (s.Kind == MORVANE_STEP_CANDIDATE)
            candidates.push_back({fs::path(s.Text).filename().string(), s.Verdict});
    }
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
    EXPECT_EQ(fromSecond, wantCandidates);
    for (size_t i = 0; i + wantCandidates.size() < candidates.size(); ++i)
        EXPECT_NE(candidates[i].second, (uint32_t)MORVANE_CANDIDATE_CHOSEN) << candidates[i].first;

    // A search that finds nothing ends with its status; a bad rule is
    // told as the rule and the result only.
    steps.clear();
    EXPECT_EQ(explain(handle, "lib:///*.dll;type=NONE", Record, &steps), (uint32_t)Morvane_StatusScmNoMatch);
    EXPECT_EQ(steps.back().Status, (uint32_t)Morvane_StatusScmNoMatch);
    EXPECT_EQ(steps.back().Text, "");
    steps.clear();
    EXPECT_EQ(explain(handle, "lib://host/*.dll", Record, &steps), (uint32_t)Morvane_StatusScmBadRule);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[1].Status, (uint32_t)Morvane_StatusScmBadRule);
    EXPECT_EQ(explain(handle, Rule, nullptr, nullptr), 0u);
    EXPECT_EQ(explain(handle + 1, Rule, Record, &steps), (uint32_t)Morvane_StatusScmBadHandle);
    stop(&handle, 0);
    FreeLibrary(scm);
    SetEnvironmentVariableA(MORVANE_PATH_VARIABLE, nullptr);
}

struct ReadCase {
    std::string Name;
    std::string Image;
    uint32_t Verdict;  // when identified: OTHER_TYPE, with the type "XYZ"
};

std::vector<ReadCase> ReadCases()
{
    // The reader takes a section's data in 128 KB blocks that overlap: the
    // longest strings are put across the end of the first block at a stride
    // of 100 bytes, so that an overlap short by more than that cuts one of
    // them; and strings where the data ends.
    const uint32_t Block = 128 * 1024, At = 0x400, Big = 2 * Block + 4096;
    const uint32_t Other = MORVANE_CANDIDATE_OTHER_TYPE, None = MORVANE_CANDIDATE_NO_IDENTIFICATION;
    std::vector<ReadCase> cases = {
        {"r01.dll", MakeImage(0x80, {{Data, At, DataWith(Big, 0, Declared)}}), Other},
        {"r02.dll", MakeImage(0x80, {{Data, At, DataWith(Big, Block - 2, Declared)}}), Other},
        {"r03.dll", MakeImage(0x80, {{Data, At, DataWith(Big, Big - Declared.size(), Declared)}}), Other},
        // A string that runs on past its section's end into the next (in
        // memory the two may lie side by side) declares nothing: neither
        // "type=XYZ" nor "XYZABC"; nor "version=1.10" of a 1.100 that a
        // rule for 1.00..1.ff would take.
        {"r04.dll",
         MakeImage(0x80, {{Data, At, DataWith(4096, 4096 - 25, "@(#);platform=w3;type=XYZ")},
                          {Data, At + 4096, DataWith(4096, 0, "ABC")}}),
         MORVANE_CANDIDATE_CUT_BY_SECTION},
        {"r04b.dll",
         MakeImage(0x80, {{Data, At, DataWith(4096, 4096 - 38, "@(#);platform=w3;type=DIF;version=1.10")},
                          {Data, At + 4096, DataWith(4096, 0, std::string("0") + '\0')}}),
         MORVANE_CANDIDATE_CUT_BY_SECTION},
        // Longer than a string may be: cut by the limit, it declares nothing.
        {"r04c.dll",
         MakeImage(0x80, {{Data, At, DataWith(4096, 100, "@(#);platform=w3;type=DIF;version=1.10;desc=" +
                                                            std::string(1100, 'd') + '\0')}}),
         MORVANE_CANDIDATE_CUT_BY_LENGTH},
        // A marker cut by the section's end starts no string.
        {"r05.dll",
         MakeImage(0x80, {{Data, At, DataWith(4096, 4096 - 2, "@(")}, {Data, At + 4096, DataWith(4096, 0, "#);type=XYZ")}}),
         None},
        {"r06.dll", MakeImage(0x80, {{Discarded, At, DataWith(4096, 100, Declared)}}), None},
        {"r07.dll", MakeImage(0x80, {{Code, At, DataWith(4096, 100, Declared)}, {Data, At + 4096, DataWith(4096, 0, "")}}),
         None},
        // Headers past the first block, and a section table across its end.
        {"r08.dll", MakeImage(300 * 1024, {{Data, 304 * 1024, DataWith(4096, 100, Declared)}}), Other},
        {"r09.dll",
         MakeImage(Block - sizeof(IMAGE_NT_HEADERS32) - 20,
                   {{Code, Block + 1024, std::string(16, 'c')}, {Data, Block + 4096, DataWith(4096, 5, Declared)}}),
         Other},
        // The last marker the first block is searched for, and the first
        // the second is: the longest string ends just inside either.
        {"r10.dll", MakeImage(0x80, {{Data, At, DataWith(Big, Block - 1029, LongestDeclared)}}), Other},
        {"r11.dll", MakeImage(0x80, {{Data, At, DataWith(Big, Block - 1028, LongestDeclared)}}), Other},
    };
    for (uint32_t i = 0; i < 16; ++i)
        cases.push_back({"s" + std::to_string(i) + ".dll",
                         MakeImage(0x80, {{Data, At, DataWith(Big, Block - 1800 + 100 * i, LongestDeclared)}}), Other});
    return cases;
}

TEST_F(Locator, IdentificationStringsAreReadWholeWhereverTheyLieInTheData)
{
    fs::path folder = Root / "reading";
    fs::create_directories(folder);
    std::vector<ReadCase> cases = ReadCases();
    for (const ReadCase &c : cases)
        WriteFile(folder / c.Name, c.Image);
    SetEnvironmentVariableA(MORVANE_PATH_VARIABLE, folder.string().c_str());
    Services scm;
    ASSERT_TRUE(OpenServices(&scm));
    auto explain = scm.Explain;
    int32_t handle = scm.Handle;
    std::vector<Step> steps;
    EXPECT_EQ(explain(handle, Rule, Record, &steps), (uint32_t)Morvane_StatusScmNoMatch);
    CloseServices(&scm);
    SetEnvironmentVariableA(MORVANE_PATH_VARIABLE, nullptr);

    std::map<std::string, std::pair<uint32_t, std::string>> told;
    for (const Step &s : steps)
        if (s.Kind == MORVANE_STEP_CANDIDATE && fs::path(s.Text).parent_path() == folder)
            told[fs::path(s.Text).filename().string()] = {s.Verdict, s.Type};
    EXPECT_EQ(told.size(), cases.size());
    for (const ReadCase &c : cases) {
        std::pair<uint32_t, std::string> want = {c.Verdict, c.Verdict == MORVANE_CANDIDATE_OTHER_TYPE ? "XYZ" : ""};
        EXPECT_EQ(told[c.Name], want) << c.Name;
    }
}

// dbnsample.dll with one thing of its headers made wrong: it still
// declares what the rule wants, but is no well-formed image.
struct Headers {
    IMAGE_NT_HEADERS32 *Nt;
    IMAGE_SECTION_HEADER *Sections;
    IMAGE_SECTION_HEADER *Named(const char *name) const
    {
        for (WORD i = 0; i < Nt->FileHeader.NumberOfSections; ++i)
            if (strncmp((const char *)Sections[i].Name, name, 8) == 0)
                return &Sections[i];
        ADD_FAILURE() << "no section " << name;
        return &Sections[0];
    }
};

Headers HeadersOf(std::string &file)
{
    IMAGE_DOS_HEADER *dos = (IMAGE_DOS_HEADER *)&file[0];
    IMAGE_NT_HEADERS32 *nt = (IMAGE_NT_HEADERS32 *)&file[dos->e_lfanew];
    return {nt, IMAGE_FIRST_SECTION(nt)};
}

struct Malformation {
    const char *Name;
    void (*Make)(std::string &file);
    uint32_t Verdict;
};

void OverlapInFile(std::string &f)
{
    Headers h = HeadersOf(f);
    h.Named(".rdata")->PointerToRawData = h.Named(".data")->PointerToRawData;
}
void OverlapInMemory(std::string &f)
{
    Headers h = HeadersOf(f);
    h.Named(".rdata")->VirtualAddress = h.Named(".data")->VirtualAddress + 0x10;
}
void PastFile(std::string &f) { HeadersOf(f).Named(".rdata")->SizeOfRawData = (DWORD)f.size(); }
void PastImage(std::string &f)
{
    Headers h = HeadersOf(f);
    h.Nt->OptionalHeader.SizeOfImage = h.Named(".rdata")->VirtualAddress + 0x10;
}
void ImageZero(std::string &f) { HeadersOf(f).Nt->OptionalHeader.SizeOfImage = 0; }
void ImageBelowHeaders(std::string &f)
{
    Headers h = HeadersOf(f);
    h.Nt->OptionalHeader.SizeOfImage = h.Nt->OptionalHeader.SizeOfHeaders - 1;
}
void HeadersShort(std::string &f) { HeadersOf(f).Nt->OptionalHeader.SizeOfHeaders = 0x100; }
void HeadersPastFile(std::string &f) { HeadersOf(f).Nt->OptionalHeader.SizeOfHeaders = (DWORD)f.size() + 0x200; }
void FileAlignment(std::string &f) { HeadersOf(f).Nt->OptionalHeader.FileAlignment = 0x300; }
void SectionAlignment(std::string &f) { HeadersOf(f).Nt->OptionalHeader.SectionAlignment = 0; }
void SectionBeforeHeaders(std::string &f) { HeadersOf(f).Named(".rdata")->PointerToRawData = 0x80; }
// Its string in the resources only: the one in its data spoilt, one
// written over its resource data.
void ResourcesOnly(std::string &f)
{
    size_t at = f.find("@(#);");
    ASSERT_NE(at, std::string::npos);
    f[at + 3] = '!';
    Headers h = HeadersOf(f);
    const IMAGE_SECTION_HEADER *rsrc = h.Named(".rsrc");
    std::string text = "@(#);platform=w3;type=DIF;version=1.20";
    text += '\0';
    ASSERT_GE(rsrc->SizeOfRawData, text.size());
    f.replace(rsrc->PointerToRawData, text.size(), text);
}
// The one data range, 96 sections on it.
void Sections96(std::string &f)
{
    std::string data = DataWith(64 * 1024, 100, "@(#);platform=w3;type=DIF;version=1.20" + std::string(1, '\0'));
    f = MakeImage(0x80, std::vector<Section>(96, Section{Data, 0x1000, data}));
}
// Its string past the 16 MiB of data a candidate is read for.
void PastTheBound(std::string &f)
{
    std::string text = "@(#);platform=w3;type=DIF;version=1.20" + std::string(1, '\0');
    f = MakeImage(0x80, {{Data, 0x400, DataWith(ImageDataMax + 4096, ImageDataMax + 10, text)}});
}
// A string declaring 1.100 that the bound cuts just after "version=1.10".
void CutByTheBound(std::string &f)
{
    std::string text = "@(#);platform=w3;type=DIF;version=1.100" + std::string(1, '\0');
    f = MakeImage(0x80, {{Data, 0x400, DataWith(ImageDataMax + 4096, ImageDataMax - (text.size() - 2), text)}});
}

const Malformation Malformations[] = {
    {"m01.dll", OverlapInFile, MORVANE_CANDIDATE_NOT_DLL},
    {"m02.dll", OverlapInMemory, MORVANE_CANDIDATE_NOT_DLL},
    {"m03.dll", PastFile, MORVANE_CANDIDATE_NOT_DLL},
    {"m04.dll", PastImage, MORVANE_CANDIDATE_NOT_DLL},
    {"m05.dll", ImageZero, MORVANE_CANDIDATE_NOT_DLL},
    {"m06.dll", ImageBelowHeaders, MORVANE_CANDIDATE_NOT_DLL},
    {"m07.dll", HeadersShort, MORVANE_CANDIDATE_NOT_DLL},
    {"m08.dll", HeadersPastFile, MORVANE_CANDIDATE_NOT_DLL},
    {"m09.dll", FileAlignment, MORVANE_CANDIDATE_NOT_DLL},
    {"m10.dll", SectionAlignment, MORVANE_CANDIDATE_NOT_DLL},
    {"m11.dll", SectionBeforeHeaders, MORVANE_CANDIDATE_NOT_DLL},
    {"m12.dll", ResourcesOnly, MORVANE_CANDIDATE_NO_IDENTIFICATION},
    {"m13.dll", Sections96, MORVANE_CANDIDATE_NOT_DLL},
    {"m14.dll", PastTheBound, MORVANE_CANDIDATE_NO_IDENTIFICATION},
    {"m15.dll", CutByTheBound, MORVANE_CANDIDATE_CUT_BY_BOUND},
};

// Candidates that would cost far more than their size, or whose sizes do
// not agree, each made from the real component: none is chosen, the good
// one after them is.
TEST_F(Locator, MalformedImagesArePassedOverAndTheGoodOneBesideThemIsChosen)
{
    fs::path folder = Root / "malformed";
    fs::create_directories(folder);
    const std::string sample = ReadFile(Built("dbnsample.dll"));
    for (const Malformation &m : Malformations) {
        std::string file = sample;
        m.Make(file);
        WriteFile(folder / m.Name, file);
    }
    fs::copy_file(Built("dbnsample.dll"), folder / "zsample.dll");
    SetEnvironmentVariableA(MORVANE_PATH_VARIABLE, folder.string().c_str());
    Services scm;
    ASSERT_TRUE(OpenServices(&scm));
    std::vector<Step> steps;
    EXPECT_EQ(scm.Explain(scm.Handle, Rule, Record, &steps), 0u);
    CloseServices(&scm);
    SetEnvironmentVariableA(MORVANE_PATH_VARIABLE, nullptr);
    std::vector<std::pair<std::string, uint32_t>> told, want;
    for (const Step &s : steps)
        if (s.Kind == MORVANE_STEP_CANDIDATE && fs::path(s.Text).parent_path() == folder)
            told.push_back({fs::path(s.Text).filename().string(), s.Verdict});
    for (const Malformation &m : Malformations)
        want.push_back({m.Name, m.Verdict});
    want.push_back({"zsample.dll", MORVANE_CANDIDATE_CHOSEN});
    EXPECT_EQ(told, want);
    EXPECT_EQ(_stricmp(steps.back().Text.c_str(), (folder / "zsample.dll").string().c_str()), 0) << steps.back().Text;
}

// The same at the real block edges, in real files read by morvane.dll: a
// type-less marker, then a string declaring version 1.100 (outside
// 1.00..1.ff), placed around the end of a block's search and the end of
// the block; and with the two a block's overlap apart, so that the
// type-less one lies before the search's end while the other is cut by the
// block's. Each is read as "1.100", never as a cut "1.10".
TEST_F(Locator, StringsAtTheRealBlockEdgesAreReadWhole)
{
    const std::string Typeless = std::string("@(#);desc=x") + '\0';
    const std::string Typed = std::string("@(#);platform=w3;type=DIF;version=1.100") + '\0';
    const std::string Pair = Typeless + Typed;
    const uint32_t Block = 128 * 1024, Carried = IdentificationMax, Size = 2 * Block + 4096;
    const std::string Spread = Typeless + std::string(Carried - 20 - Typeless.size(), 'y') + Typed;
    // The first block holds the headers and the section from 0x400 on.
    const uint32_t SearchEnd = Block - 0x400 - Carried, BlockEnd = Block - 0x400;
    struct Placement {
        const std::string *Payload;
        uint32_t From, To;
    } placements[] = {
        {&Pair, SearchEnd - (uint32_t)Pair.size() - 4, SearchEnd + 4},
        {&Pair, BlockEnd - (uint32_t)Pair.size() - 4, BlockEnd + 4},
        {&Spread, SearchEnd - 40, SearchEnd + 10},
    };
    fs::path folder = Root / "edges";
    fs::create_directories(folder);
    std::map<std::string, std::string> placed;
    for (const Placement &p : placements)
        for (uint32_t at = p.From; at <= p.To; ++at) {
            char name[32];
            snprintf(name, sizeof name, "e%zu-%06u.dll", p.Payload->size(), at);
            WriteFile(folder / name, MakeImage(0x80, {{Data, 0x400, DataWith(Size, at, *p.Payload)}}));
            placed[name] = std::to_string(p.Payload->size()) + " bytes at " + std::to_string(at);
        }
    SetEnvironmentVariableA(MORVANE_PATH_VARIABLE, folder.string().c_str());
    Services scm;
    ASSERT_TRUE(OpenServices(&scm));
    std::vector<Step> steps;
    EXPECT_EQ(scm.Explain(scm.Handle, Rule, Record, &steps), (uint32_t)Morvane_StatusScmNoMatch);
    std::map<std::string, std::pair<uint32_t, std::string>> told;
    for (const Step &s : steps)
        if (s.Kind == MORVANE_STEP_CANDIDATE)
            told[fs::path(s.Text).filename().string()] = {s.Verdict, s.Version};
    CloseServices(&scm);
    SetEnvironmentVariableA(MORVANE_PATH_VARIABLE, nullptr);
    for (const auto &p : placed) {
        std::pair<uint32_t, std::string> want = {MORVANE_CANDIDATE_VERSION_ABOVE, "1.100"};
        EXPECT_EQ(told[p.first], want) << "string at " << p.second;
    }
}

// Strings the reader cannot see end to end, each of which, read as far as
// it is seen, declares what the rule wants (1.10 of a 1.100; DIF of a
// DIFX): passed over in a real bind, and the trace and the doctor say why.
TEST_F(Locator, CutStringsDeclareNothingAndTheTraceAndTheDoctorSayWhy)
{
    LayOutWithout("dbnsample.dll");
    const std::string Head = "@(#);platform=w3;type=DIF;version=1.10";
    WriteFile(App / "a1.dll", MakeImage(0x80, {{Data, 0x400, DataWith(4096, 4096 - Head.size(), Head)},
                                               {Data, 0x400 + 4096, DataWith(4096, 0, std::string("0") + '\0')}}));
    WriteFile(App / "a2.dll",
              MakeImage(0x80, {{Data, 0x400, DataWith(4096, 64, Head + ";desc=" + std::string(1000, 'd') + '\0')}}));
    const std::string Difx = "@(#);platform=w3;version=1.20;type=DIFX";
    WriteFile(App / "a3.dll",
              MakeImage(0x80, {{Data, 0x400, DataWith(ImageDataMax + 4096, ImageDataMax - (Difx.size() - 1), Difx)}}));
    Place(Built("dbnsample.dll"), "b.dll");
    const fs::path trace = Root / "trace.txt";
    Vars["MORVANE_TRACE"] = trace.string();
    Outcome version = Run({"version"});
    EXPECT_EQ(version.Exit, 0u) << version.Err;
    EXPECT_EQ(version.Out.rfind("component: Sample Database Names Component 1.20\n", 0), 0u) << version.Out;
    const std::string Why[] = {
        "identification string cut by the end of its section, declares nothing",
        "identification string cut by the 1023-byte limit, declares nothing",
        "identification string cut by the 16 MiB read bound, declares nothing",
    };
    std::string traced = ReadFile(trace), doctor = Run({"doctor"}).Out;
    for (int i = 0; i < 3; ++i) {
        std::string name = "a" + std::to_string(i + 1) + ".dll";
        EXPECT_NE(traced.find("locate: candidate " + (App / name).string() + ": " + Why[i] + "\r\n"), std::string::npos)
            << traced;
        EXPECT_NE(doctor.find("[no] candidate " + (App / name).string() + ": " + Why[i] + "\n"), std::string::npos)
            << doctor;
    }
    EXPECT_NE(traced.find("locate: result " + (App / "b.dll").string()), std::string::npos) << traced;
}

// The version a module loaded into this process declares in its own
// image: what it is, whatever its file says now.
std::string LoadedVersion(HMODULE module)
{
    const BYTE *base = (const BYTE *)module;
    const IMAGE_NT_HEADERS32 *nt = (const IMAGE_NT_HEADERS32 *)(base + ((const IMAGE_DOS_HEADER *)base)->e_lfanew);
    const IMAGE_SECTION_HEADER *sections = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
        std::string data((const char *)base + sections[i].VirtualAddress, sections[i].Misc.VirtualSize);
        size_t at = data.find("@(#);producer=Elsewhere;");
        if (at == std::string::npos)
            continue;
        size_t version = data.find(";version=", at);
        return data.substr(version + 9, data.find(';', version + 9) - version - 9);
    }
    return "";
}

// A search through scmModLocateFile and the load of its answer, as the
// library makes them.
struct Binder {
    Services Scm;
    ScmFn_scmModLocateFile Locate;
    ScmFn_scmFreeASCIIZ Release;

    bool Open()
    {
        if (!OpenServices(&Scm))
            return false;
        Locate = (ScmFn_scmModLocateFile)(void *)GetProcAddress(Scm.Module, "scmModLocateFile");
        Release = (ScmFn_scmFreeASCIIZ)(void *)GetProcAddress(Scm.Module, "scmFreeASCIIZ");
        return Locate != nullptr && Release != nullptr;
    }
    // The version the loaded answer declares, or why there is none.
    std::string Bind(const char *rule, std::string *answer = nullptr)
    {
        char *path = nullptr;
        uint32_t status = Locate(Scm.Handle, nullptr, rule, &path);
        if (status != 0)
            return "status " + std::to_string(status);
        if (answer != nullptr)
            *answer = path;
        HMODULE module = LoadLibraryA(path);
        Release(Scm.Handle, path);
        std::string version = module != nullptr ? LoadedVersion(module) : "not loaded";
        if (module != nullptr)
            FreeLibrary(module);
        return version;
    }
};

struct Flipper {
    fs::path Target;
    std::string Copies[2];
    volatile LONG Stop;
    LONG Flips;
};

// Replaces the target by rename with one copy, then the other, until told
// to stop; a replace refused because the target is held open is tried again.
DWORD WINAPI Flip(void *context)
{
    Flipper *f = (Flipper *)context;
    const std::wstring next = f->Target.wstring() + L".next", target = f->Target.wstring();
    for (int k = 1; !f->Stop; k ^= 1) {
        WriteFile(fs::path(next), f->Copies[k]);
        while (!f->Stop && !MoveFileExW(next.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
            Sleep(0);
        InterlockedIncrement(&f->Flips);
    }
    return 0;
}

// A candidate flipped by atomic rename, over and over, between a copy that
// declares 1.ff (in the rule's 1.00..1.ff) and one that declares 2.00,
// while it is located and loaded 300 times: every load is of a component
// that declares a version inside the rule, never 2.00.
TEST_F(Locator, ACandidateFlippedByRenameIsLoadedAsItWasInspected)
{
    fs::path folder = Root / "flip";
    fs::create_directories(folder);
    Flipper flipper = {folder / "x.dll", {ReadFile(Fixture("inrange.dll")), ReadFile(Fixture("toonew.dll"))}, 0, 0};
    ASSERT_FALSE(flipper.Copies[0].empty());
    WriteFile(flipper.Target, flipper.Copies[0]);
    SetEnvironmentVariableA(MORVANE_PATH_VARIABLE, folder.string().c_str());
    Binder binder;
    ASSERT_TRUE(binder.Open());
    HANDLE thread = CreateThread(nullptr, 0, Flip, &flipper, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    std::map<std::string, int> bound;
    for (int i = 0; i < 300; ++i)
        ++bound[binder.Bind(Rule)];
    flipper.Stop = 1;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseServices(&binder.Scm);
    SetEnvironmentVariableA(MORVANE_PATH_VARIABLE, nullptr);
    std::string seen;
    for (const auto &b : bound)
        seen += b.first + ": " + std::to_string(b.second) + "; ";
    EXPECT_EQ(bound.count("2.00"), 0u) << seen;
    // Both copies were met: the one in range bound, the other passed over.
    EXPECT_GT(bound["1.ff"], 0) << seen;
    EXPECT_GT(bound["status " + std::to_string(Morvane_StatusScmNoMatch)], 0) << seen;
    EXPECT_EQ(bound["1.ff"] + bound["status " + std::to_string(Morvane_StatusScmNoMatch)], 300) << seen;
    EXPECT_GT(flipper.Flips, 20) << seen;
}

// From its inspection until its answer is given back the chosen file is
// held: it cannot be written, replaced or deleted, and the caller's load
// of the answer finds the module already loaded from it. Afterwards all
// three work again.
TEST_F(Locator, TheChosenFileIsHeldUntilItsAnswerIsGivenBack)
{
    fs::path folder = Root / "held";
    fs::create_directories(folder);
    const fs::path target = folder / "x.dll", other = folder / "other.tmp";
    fs::copy_file(Fixture("inrange.dll"), target);
    fs::copy_file(Fixture("toonew.dll"), other);
    SetEnvironmentVariableA(MORVANE_PATH_VARIABLE, folder.string().c_str());
    Binder binder;
    ASSERT_TRUE(binder.Open());
    char *path = nullptr;
    ASSERT_EQ(binder.Locate(binder.Scm.Handle, nullptr, Rule, &path), 0u);
    EXPECT_NE(GetModuleHandleA(path), nullptr) << path;
    HANDLE writer = CreateFileW(target.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE)
        CloseHandle(writer);
    EXPECT_FALSE(MoveFileExW(other.wstring().c_str(), target.wstring().c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(DeleteFileW(target.wstring().c_str()));
    HMODULE module = LoadLibraryA(path);
    EXPECT_EQ(module, GetModuleHandleA(path));
    EXPECT_EQ(module != nullptr ? LoadedVersion(module) : "", "1.ff");
    binder.Release(binder.Scm.Handle, path);
    FreeLibrary(module);
    EXPECT_EQ(GetModuleHandleW(target.wstring().c_str()), nullptr);
    EXPECT_TRUE(MoveFileExW(other.wstring().c_str(), target.wstring().c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(binder.Bind(Rule), "status " + std::to_string(Morvane_StatusScmNoMatch));
    EXPECT_TRUE(DeleteFileW(target.wstring().c_str()));
    CloseServices(&binder.Scm);
    SetEnvironmentVariableA(MORVANE_PATH_VARIABLE, nullptr);
}

// A file changed in place between its inspection and its load by a writer
// that share modes do not stop (another system's, on a file share): made
// here by the test's own CreateFileW and LoadLibraryA in morvane.dll's
// import table. The loaded image reads otherwise than the file did, so it
// is let go and told, and the search goes on to the next candidate.
struct InPlace {
    decltype(&CreateFileW) RealCreateFileW;
    decltype(&LoadLibraryA) RealLoadLibraryA;
    std::wstring Target;
    bool Changed;
} InPlaceChange;

HANDLE WINAPI SharingCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE model)
{
    if (_wcsicmp(name, InPlaceChange.Target.c_str()) == 0)
        share |= FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    return InPlaceChange.RealCreateFileW(name, access, share, security, disposition, flags, model);
}

HMODULE WINAPI ChangingLoadLibraryA(LPCSTR path)
{
    std::string text = ReadFile(fs::path(InPlaceChange.Target));
    size_t at = text.find(";version=1.ff;");
    if (at != std::string::npos) {
        HANDLE file = InPlaceChange.RealCreateFileW(InPlaceChange.Target.c_str(), GENERIC_WRITE,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                    OPEN_EXISTING, 0, nullptr);
        DWORD written = 0;
        if (file != INVALID_HANDLE_VALUE && SetFilePointer(file, (LONG)at, nullptr, FILE_BEGIN) == at &&
            ::WriteFile(file, ";version=2.00;", 14, &written, nullptr) && written == 14)
            InPlaceChange.Changed = true;
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
    return InPlaceChange.RealLoadLibraryA(path);
}

bool PatchImport(HMODULE module, const char *function, void *replacement, void **real)
{
    BYTE *base = (BYTE *)module;
    IMAGE_NT_HEADERS *nt = (IMAGE_NT_HEADERS *)(base + ((IMAGE_DOS_HEADER *)base)->e_lfanew);
    IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (IMAGE_IMPORT_DESCRIPTOR *d = (IMAGE_IMPORT_DESCRIPTOR *)(base + dir.VirtualAddress);
         dir.VirtualAddress != 0 && d->Name != 0; ++d) {
        IMAGE_THUNK_DATA *names = (IMAGE_THUNK_DATA *)(base + d->OriginalFirstThunk);
        IMAGE_THUNK_DATA *slots = (IMAGE_THUNK_DATA *)(base + d->FirstThunk);
        for (; d->OriginalFirstThunk != 0 && names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal) ||
                strcmp((const char *)((IMAGE_IMPORT_BY_NAME *)(base + names->u1.AddressOfData))->Name, function) != 0)
                continue;
            DWORD old;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old);
            *real = (void *)slots->u1.Function;
            slots->u1.Function = (uintptr_t)replacement;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
            return true;
        }
    }
    return false;
}

TEST_F(Locator, ACandidateChangedInPlaceBeforeItsLoadIsLetGoAndTheNextChosen)
{
    fs::path folder = Root / "inplace";
    fs::create_directories(folder);
    fs::copy_file(Fixture("inrange.dll"), folder / "x.dll");
    fs::copy_file(Built("dbnsample.dll"), folder / "y.dll");
    InPlaceChange.Target = (folder / "x.dll").wstring();
    SetEnvironmentVariableA(MORVANE_PATH_VARIABLE, folder.string().c_str());
    const fs::path trace = Root / "trace.txt";
    SetEnvironmentVariableW(L"MORVANE_TRACE", trace.wstring().c_str());
    Binder binder;
    ASSERT_TRUE(binder.Open());
    ASSERT_TRUE(PatchImport(binder.Scm.Module, "CreateFileW", (void *)SharingCreateFileW,
                            (void **)&InPlaceChange.RealCreateFileW));
    ASSERT_TRUE(PatchImport(binder.Scm.Module, "LoadLibraryA", (void *)ChangingLoadLibraryA,
                            (void **)&InPlaceChange.RealLoadLibraryA));
    std::string answer;
    std::string version = binder.Bind(Rule, &answer);
    CloseServices(&binder.Scm);
    SetEnvironmentVariableW(L"MORVANE_TRACE", nullptr);
    SetEnvironmentVariableA(MORVANE_PATH_VARIABLE, nullptr);
    EXPECT_TRUE(InPlaceChange.Changed);
    EXPECT_EQ(_stricmp(answer.c_str(), (folder / "y.dll").string().c_str()), 0) << answer;
    EXPECT_EQ(version, "");  // dbnsample.dll's producer is not the candidates'
    EXPECT_EQ(GetModuleHandleW(InPlaceChange.Target.c_str()), nullptr);
    std::string traced = ReadFile(trace);
    EXPECT_NE(traced.find("locate: candidate " + (folder / "x.dll").string() +
                          ": loaded, but not as inspected: changed meanwhile, let go (platform=w3;type=DIF;version=1.ff)\r\n"),
              std::string::npos)
        << traced;
    EXPECT_NE(traced.find("locate: result " + (folder / "y.dll").string() + "\r\n"), std::string::npos) << traced;
}

// The locator's cache as the explaining export and the trace use it: the
// verdicts and whether each came from the cache, in one folder of
// candidates, the cache file named by MORVANE_CACHE.
struct CachedRun {
    std::vector<std::pair<std::string, uint32_t>> Verdicts;
    std::vector<std::string> FromCache;
    uint32_t Status;
};

CachedRun ExplainWithCache(const fs::path &folder, const char *rule)
{
    SetEnvironmentVariableA(MORVANE_PATH_VARIABLE, folder.string().c_str());
    Services scm;
    CachedRun run = {{}, {}, 0xffffffff};
    if (OpenServices(&scm)) {
        std::vector<Step> steps;
        run.Status = scm.Explain(scm.Handle, rule, Record, &steps);
        for (const Step &s : steps) {
            if (s.Kind != MORVANE_STEP_CANDIDATE || fs::path(s.Text).parent_path() != folder)
                continue;
            std::string name = fs::path(s.Text).filename().string();
            run.Verdicts.push_back({name, s.Verdict});
            if (s.Status == MORVANE_CANDIDATE_FROM_CACHE)
                run.FromCache.push_back(name);
        }
        CloseServices(&scm);
    }
    SetEnvironmentVariableA(MORVANE_PATH_VARIABLE, nullptr);
    return run;
}

// The cache passes over only what a full search passes over: the same
// verdicts every time, a file read again once it changed, and a file the
// rule would choose always read whole, even one the cache knows (the
// XYZ rule's choice, passed over as "other type" by the DIF rule). A
// damaged or foreign cache file is no cache, and is written anew; "0"
// turns the cache off.
TEST_F(Locator, TheCachePassesOverOnlyWhatAFullSearchWould)
{
    fs::path folder = Root / "cached";
    fs::create_directories(folder);
    WriteFile(folder / "a1.dll", MakeImage(0x80, {{Data, 0x400, DataWith(8192, 100, "")}}));
    WriteFile(folder / "a2.dll", "not a DLL at all");
    fs::copy_file(Fixture("othertype.dll"), folder / "a3.dll");
    fs::copy_file(Fixture("toonew.dll"), folder / "a4.dll");
    fs::copy_file(Fixture("inrange.dll"), folder / "b1.dll");
    const fs::path cacheFile = Root / "locator.cache";
    SetEnvironmentVariableW(L"MORVANE_CACHE", cacheFile.wstring().c_str());
    const std::vector<std::string> Decoys = {"a1.dll", "a2.dll", "a3.dll", "a4.dll"};
    const std::vector<std::pair<std::string, uint32_t>> Full = {
        {"a1.dll", MORVANE_CANDIDATE_NO_IDENTIFICATION}, {"a2.dll", MORVANE_CANDIDATE_NOT_DLL},
        {"a3.dll", MORVANE_CANDIDATE_OTHER_TYPE},         {"a4.dll", MORVANE_CANDIDATE_VERSION_ABOVE},
        {"b1.dll", MORVANE_CANDIDATE_CHOSEN}};

    CachedRun cold = ExplainWithCache(folder, Rule);
    EXPECT_EQ(cold.Verdicts, Full);
    EXPECT_TRUE(cold.FromCache.empty());
    ASSERT_TRUE(fs::exists(cacheFile));
    CachedRun warm = ExplainWithCache(folder, Rule);
    EXPECT_EQ(warm.Status, 0u);
    EXPECT_EQ(warm.Verdicts, Full);
    EXPECT_EQ(warm.FromCache, Decoys) << "the chosen one is read whole";

    // Changed since: read again, and chosen now.
    fs::remove(folder / "a4.dll");
    fs::copy_file(Fixture("inrange.dll"), folder / "a4.dll");
    CachedRun changed = ExplainWithCache(folder, Rule);
    EXPECT_EQ(changed.Verdicts.back(), std::make_pair(std::string("a4.dll"), (uint32_t)MORVANE_CANDIDATE_CHOSEN));
    EXPECT_EQ(changed.FromCache, (std::vector<std::string>{"a1.dll", "a2.dll", "a3.dll"}));

    // Another rule: what it would choose is read, never taken on the cache's word.
    CachedRun other = ExplainWithCache(folder, "lib:///*.dll;type=XYZ");
    EXPECT_EQ(other.Verdicts.back(), std::make_pair(std::string("a3.dll"), (uint32_t)MORVANE_CANDIDATE_CHOSEN));
    EXPECT_EQ(other.FromCache, (std::vector<std::string>{"a1.dll", "a2.dll"}));

    // Damaged, cut short, foreign, empty: no cache, the same verdicts, written anew.
    std::string good = ReadFile(cacheFile);
    std::string flipped = good;
    flipped[flipped.size() / 2] ^= 0x20;
    for (const std::string &bad : {flipped, good.substr(0, good.size() - 1), std::string("MZ") + good, std::string()}) {
        WriteFile(cacheFile, bad);
        CachedRun damaged = ExplainWithCache(folder, Rule);
        EXPECT_TRUE(damaged.FromCache.empty());
        EXPECT_EQ(damaged.Verdicts, changed.Verdicts);
        EXPECT_EQ(ExplainWithCache(folder, Rule).FromCache.size(), 3u) << "written anew";
    }

    // Off: nothing from it, nothing written.
    fs::remove(cacheFile);
    SetEnvironmentVariableW(L"MORVANE_CACHE", L"0");
    EXPECT_TRUE(ExplainWithCache(folder, Rule).FromCache.empty());
    EXPECT_TRUE(ExplainWithCache(folder, Rule).FromCache.empty());
    EXPECT_FALSE(fs::exists(cacheFile));
    SetEnvironmentVariableW(L"MORVANE_CACHE", nullptr);
}

// The trace and the doctor say which candidates were passed over on the
// cache's word; the bind is the same.
TEST_F(Locator, TheTraceAndTheDoctorSayWhatWasPassedOverFromTheCache)
{
    LayOutWithout("dbnsample.dll");
    fs::path extra = Root / "extra";
    PlantAll(extra);
    Vars["MORVANE_PATH"] = extra.string();
    Vars["MORVANE_CACHE"] = (Root / "locator.cache").string();
    const fs::path trace = Root / "trace.txt";
    Vars["MORVANE_TRACE"] = trace.string();
    for (int run = 0; run < 2; ++run) {
        Outcome o = Run({"count"});
        EXPECT_EQ(o.Exit, 0u) << o.Err;
    }
    std::vector<std::string> second;
    for (const std::string &l : LinesOf(ReadFile(trace)))
        if (l.rfind("locate: rule", 0) == 0)
            second.clear();
        else
            second.push_back(l);
    EXPECT_NE(std::find(second.begin(), second.end(),
                        "locate: candidate " + (extra / "a07.dll").string() +
                            ": other type (platform=w3;type=XYZ;version=1.20) (from the cache)"),
              second.end());
    EXPECT_NE(std::find(second.begin(), second.end(),
                        "locate: candidate " + (extra / "a01.dll").string() + ": not a PE32 i386 DLL (from the cache)"),
              second.end());
    EXPECT_NE(std::find(second.begin(), second.end(),
                        "locate: candidate " + (extra / "zsample.dll").string() +
                            ": chosen (platform=w3;type=DIF;version=1.20)"),
              second.end());
    Vars["MORVANE_TRACE"] = "";
    std::string doctor = Run({"doctor"}).Out;
    EXPECT_NE(doctor.find("[no] candidate " + (extra / "a09.dll").string() +
                          ": version above the range (platform=w3;type=DIF;version=2.00) (from the cache)\n"),
              std::string::npos)
        << doctor;
}

// The cache file's reader: what it writes reads back; any byte changed or
// missing, another reader's version or another file is no cache at all.
TEST(VerdictCacheFile, ReadsBackWhatItWroteAndNothingElse)
{
    std::vector<CacheEntry> entries = {
        {u"C:\\app\\a.dll", 4096, 0x01d9000000000001ull, 0x01d9000000000002ull, ImageNotDll, ""},
        {u"C:\\app\\\u03a9.dll", 1ull << 33, 3, 4, ImageIdentified, "@(#);platform=w3;type=XYZ;version=1.20"},
        {u"D:\\x\\c.dll", 0, 0, 0, ImageCutBySection, ""},
    };
    std::string bytes = FormatVerdictCache(entries, ImageReaderVersion);
    std::vector<CacheEntry> read;
    ASSERT_TRUE(ParseVerdictCache((const uint8_t *)bytes.data(), bytes.size(), ImageReaderVersion, &read));
    ASSERT_EQ(read.size(), entries.size());
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_TRUE(read[i].Path == entries[i].Path && read[i].Size == entries[i].Size &&
                    read[i].Written == entries[i].Written && read[i].Created == entries[i].Created &&
                    read[i].Result == entries[i].Result && read[i].Identification == entries[i].Identification)
            << i;
    }
    EXPECT_FALSE(ParseVerdictCache((const uint8_t *)bytes.data(), bytes.size(), ImageReaderVersion + 1, &read));
    EXPECT_TRUE(read.empty());
    for (size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(ParseVerdictCache((const uint8_t *)bytes.data(), cut, ImageReaderVersion, &read)) << cut;
    for (size_t at = 0; at < bytes.size(); ++at) {
        std::string changed = bytes;
        changed[at] ^= 0x01;
        EXPECT_FALSE(ParseVerdictCache((const uint8_t *)changed.data(), changed.size(), ImageReaderVersion, &read)) << at;
    }
}

// Relative MORVANE_PATH entries would be found from wherever the program
// was started, so a component planted there would run: they are told as
// skipped and never searched, in the trace as in the explaining export.
TEST_F(Locator, RelativeSearchFoldersAreSkippedAndSaidSo)
{
    LayOutWithout("dbnsample.dll");
    // dbnames runs in its own folder: "plugins" and "..\planted" reach these.
    fs::create_directories(App / "plugins");
    fs::create_directories(Root / "planted");
    fs::copy_file(Built("dbnsample.dll"), App / "plugins" / "planted.dll");
    fs::copy_file(Built("dbnsample.dll"), Root / "planted" / "planted.dll");
    fs::path good = Root / "good";
    fs::create_directories(good);
    fs::copy_file(Built("dbnsample.dll"), good / "zsample.dll");
    const fs::path trace = Root / "trace.txt";
    Vars["MORVANE_PATH"] = "plugins;..\\planted;\\planted;C:planted;" + good.string();
    Vars["MORVANE_TRACE"] = trace.string();
    Outcome o = Run({"count"});
    EXPECT_EQ(o.Exit, 0u) << o.Err;
    std::vector<std::string> folders;
    for (const std::string &l : LinesOf(ReadFile(trace)))
        if (l.rfind("locate: folder ", 0) == 0 || l.rfind("locate: result ", 0) == 0)
            folders.push_back(l);
    std::vector<std::string> want = {
        "locate: folder " + App.string() + ": searched",
        "locate: folder plugins: skipped: relative, not searched",
        "locate: folder ..\\planted: skipped: relative, not searched",
        "locate: folder \\planted: skipped: relative, not searched",
        "locate: folder C:planted: skipped: relative, not searched",
        "locate: folder " + good.string() + ": searched",
        "locate: result " + (good / "zsample.dll").string(),
    };
    EXPECT_EQ(folders, want);
}

// A search folder named outside the ANSI code page is searched as it is
// named, never as a look-alike the code page can write ("Ωplug" is not
// "Oplug"), and the answer, a char path by the interface, is its 8.3 short
// form, which loads the file that was chosen.
TEST_F(Locator, FoldersOutsideTheCodePageAreSearchedAsNamedAndAnsweredByShortName)
{
    const std::wstring Names[] = {L"\u03A9plug", L"\u041F\u0440\u0438\u043C\u0435\u0440"};
    fs::create_directories(Root / "Oplug");
    fs::copy_file(Built("dbnsample.dll"), Root / "Oplug" / "lookalike.dll");
    for (const std::wstring &name : Names) {
        SCOPED_TRACE(Narrow(name));
        fs::path folder = Root / name;
        fs::create_directories(folder);
        fs::copy_file(Built("dbnsample.dll"), folder / "zsample.dll");
        ASSERT_TRUE(SetEnvironmentVariableW(L"MORVANE_PATH", folder.wstring().c_str()));
        Services scm;
        ASSERT_TRUE(OpenServices(&scm));
        auto locate = (ScmFn_scmModLocateFile)(void *)GetProcAddress(scm.Module, "scmModLocateFile");
        auto release = (ScmFn_scmFreeASCIIZ)(void *)GetProcAddress(scm.Module, "scmFreeASCIIZ");
        char *path = nullptr;
        EXPECT_EQ(locate(scm.Handle, nullptr, Rule, &path), 0u);
        ASSERT_NE(path, nullptr);
        std::string answer = path;
        release(scm.Handle, path);
        CloseServices(&scm);
        SetEnvironmentVariableW(L"MORVANE_PATH", nullptr);
        wchar_t shortForm[MAX_PATH];
        ASSERT_NE(GetShortPathNameW((folder / "zsample.dll").wstring().c_str(), shortForm, MAX_PATH), 0u);
        EXPECT_EQ(_wcsicmp(Widen(answer).c_str(), shortForm), 0) << answer;
        // LoadLibraryA of the answer, as the library makes it, reaches the chosen file.
        HMODULE loaded = LoadLibraryA(answer.c_str());
        ASSERT_NE(loaded, nullptr) << answer;
        wchar_t loadedPath[MAX_PATH];
        GetModuleFileNameW(loaded, loadedPath, MAX_PATH);
        wchar_t longForm[MAX_PATH];
        GetLongPathNameW(loadedPath, longForm, MAX_PATH);
        EXPECT_EQ(_wcsicmp(longForm, (folder / "zsample.dll").wstring().c_str()), 0) << Narrow(longForm);
        FreeLibrary(loaded);
    }
}

// Many candidates in one folder, small and large files mixed. Two DIF
// components among them, version 1.20 at c33 and 1.40 at c47.
class ManyCandidates : public Locator {
protected:
    fs::path Folder;
    std::vector<std::string> Names;

    void SetUp() override
    {
        Locator::SetUp();
        Folder = Root / "many";
        fs::create_directories(Folder);
        for (int i = 0; i < 60; ++i) {
            char name[16];
            snprintf(name, sizeof name, "c%02d.dll", i);
            Names.push_back(name);
            std::string declared = i == 33 ? "@(#);platform=w3;type=DIF;version=1.20"
                                   : i == 47 ? "@(#);platform=w3;type=DIF;version=1.40"
                                   : i % 5 == 1 ? "@(#);platform=w3;type=XYZ;version=1.20"
                                                : "";
            size_t size = i % 3 == 0 ? 700 * 1024 : 4096;
            std::string image = i % 7 == 4 ? std::string(size, 'z')
                                           : MakeImage(0x80, {{Data, 0x400, DataWith(size, size / 2, declared + '\0')}});
            WriteFile(Folder / name, image);
        }
        SetEnvironmentVariableA(MORVANE_PATH_VARIABLE, Folder.string().c_str());
    }
    void TearDown() override
    {
        SetEnvironmentVariableA(MORVANE_PATH_VARIABLE, nullptr);
        Locator::TearDown();
    }

    uint32_t Expected(int i, uint32_t low) const
    {
        if (i % 7 == 4)
            return MORVANE_CANDIDATE_NOT_DLL;
        if (i == 33)
            return low > 0x10020 ? MORVANE_CANDIDATE_VERSION_BELOW : MORVANE_CANDIDATE_CHOSEN;
        if (i == 47)
            return MORVANE_CANDIDATE_CHOSEN;
        return i % 5 == 1 ? MORVANE_CANDIDATE_OTHER_TYPE : MORVANE_CANDIDATE_NO_IDENTIFICATION;
    }

public:
    // The verdicts told for this folder's candidates, by the explaining
    // export under `handle`; the search's status in *status.
    std::vector<std::pair<std::string, uint32_t>> Told(MorvaneLocateExplainFunction explain, int32_t handle,
                                                       const char *rule, uint32_t *status)
    {
        std::vector<Step> steps;
        *status = explain(handle, rule, Record, &steps);
        std::vector<std::pair<std::string, uint32_t>> told;
        for (const Step &s : steps)
            if (s.Kind == MORVANE_STEP_CANDIDATE && fs::path(s.Text).parent_path() == Folder)
                told.push_back({fs::path(s.Text).filename().string(), s.Verdict});
        return told;
    }
};

TEST_F(ManyCandidates, AreToldInOrderAndTheFirstThatMeetsTheRuleIsChosen)
{
    Services scm;
    ASSERT_TRUE(OpenServices(&scm));
    auto explain = scm.Explain;
    int32_t handle = scm.Handle;
    struct Case {
        const char *Rule;
        uint32_t Low;
        int Last;  // the last candidate told
        uint32_t Status;
    } cases[] = {
        {"lib:///*.dll;platform=w3;type=DIF;version=1.00..1.ff", 0x10000, 33, 0},
        {"lib:///*.dll;platform=w3;type=DIF;version=1.30..1.ff", 0x10030, 47, 0},
        {"lib:///*.dll;type=NONE", 0, 59, (uint32_t)Morvane_StatusScmNoMatch},
    };
    for (int round = 0; round < 3; ++round) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.Rule);
            std::vector<std::pair<std::string, uint32_t>> want;
            for (int i = 0; i <= c.Last; ++i) {
                uint32_t verdict = Expected(i, c.Low);
                if (c.Status != 0 && verdict != MORVANE_CANDIDATE_NOT_DLL)
                    verdict = i % 5 == 1 || i == 33 || i == 47 ? MORVANE_CANDIDATE_OTHER_TYPE
                                                               : MORVANE_CANDIDATE_NO_IDENTIFICATION;
                want.push_back({Names[i], verdict});
            }
            uint32_t status = 0;
            EXPECT_EQ(Told(explain, handle, c.Rule, &status), want);
            EXPECT_EQ(status, c.Status);
        }
    }
    CloseServices(&scm);
}

typedef LONG(NTAPI *LockFn)(ULONG, ULONG *, ULONG_PTR *);
typedef LONG(NTAPI *UnlockFn)(ULONG, ULONG_PTR);

struct LockedSearch {
    ManyCandidates *Test;
    MorvaneLocateExplainFunction Explain;
    int32_t Handle;
    LockFn Lock;
    UnlockFn Unlock;
    uint32_t Status;
    std::vector<std::pair<std::string, uint32_t>> Told;
};

DWORD WINAPI SearchUnderLoaderLock(void *context)
{
    LockedSearch *s = (LockedSearch *)context;
    ULONG_PTR cookie = 0;
    if (s->Lock(0, nullptr, &cookie) != 0)
        return 1;
    s->Told = s->Test->Told(s->Explain, s->Handle, "lib:///*.dll;type=NONE", &s->Status);
    s->Unlock(0, cookie);
    return 0;
}

// A search made while the loader lock is held (a host that binds from its
// own DllMain): nothing that needs the lock may be waited for. Bounded: a
// search still running after 30 seconds ends the process with a failure
// rather than hanging it.
TEST_F(ManyCandidates, AreSearchedUnderTheLoaderLockWithoutWaiting)
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    auto lock = (LockFn)(void *)GetProcAddress(ntdll, "LdrLockLoaderLock");
    auto unlock = (UnlockFn)(void *)GetProcAddress(ntdll, "LdrUnlockLoaderLock");
    ASSERT_NE(lock, nullptr);
    ASSERT_NE(unlock, nullptr);
    Services scm;
    ASSERT_TRUE(OpenServices(&scm));
    auto explain = scm.Explain;
    int32_t handle = scm.Handle;

    LockedSearch search = {this, explain, handle, lock, unlock, 1, {}};
    HANDLE thread = CreateThread(nullptr, 0, SearchUnderLoaderLock, &search, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    if (WaitForSingleObject(thread, 30000) != WAIT_OBJECT_0) {
        fprintf(stderr, "the search under the loader lock did not end within 30 seconds\n");
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    DWORD exit = 1;
    GetExitCodeThread(thread, &exit);
    CloseHandle(thread);
    EXPECT_EQ(exit, 0u);
    EXPECT_EQ(search.Status, (uint32_t)Morvane_StatusScmNoMatch);
    EXPECT_EQ(search.Told.size(), Names.size());
    CloseServices(&scm);
}

TEST_F(Locator, TraceHeaderReadsTheSameInC)
{
    EXPECT_EQ(TraceStepSizeInC(), sizeof(MorvaneTraceStep));
    EXPECT_EQ(CandidateVerdictsInC(), (uint32_t)MORVANE_CANDIDATE_COUNT);
}

// The trace as a user turns it on: MORVANE_TRACE names a file, or is "1"
// for the event log; either way the search and its answer are unchanged.
TEST_F(Locator, TraceRecordsRuleFoldersVerdictsAndResult)
{
    LayOutWithout("dbnsample.dll");
    fs::path extra = Root / "extra";
    PlantAll(extra);
    Vars["MORVANE_PATH"] = (Root / "nowhere").string() + ";" + extra.string();
    const fs::path trace = Root / "trace.txt";
    struct Case {
        const char *Value;
        bool ToLog;
    } cases[] = {{nullptr, false}, {"1", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ToLog ? "to the event log" : "to a file");
        Vars["MORVANE_TRACE"] = c.ToLog ? c.Value : trace.string();
        std::error_code ignored;
        fs::remove(Log, ignored);
        Outcome o = Run({"count"});
        EXPECT_EQ(o.Exit, 0u) << o.Err;
        EXPECT_EQ(o.Out, "0\n");
        std::vector<std::string> lines;
        std::regex logged(R"(\S+ Locator trace pid=\d+: (locate: .*))");
        for (const std::string &l : LinesOf(ReadFile(c.ToLog ? Log : trace))) {
            std::smatch m;
            if (!c.ToLog)
                lines.push_back(l);
            else if (std::regex_match(l, m, logged))
                lines.push_back(m[1]);
        }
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
        EXPECT_EQ(lines, want);
        fs::remove(trace, ignored);
    }
    // A trace that cannot be written stops nothing.
    Vars["MORVANE_TRACE"] = (Root / "no-such-folder" / "trace.txt").string();
    Outcome o = Run({"count"});
    EXPECT_EQ(o.Exit, 0u) << o.Err;
    EXPECT_EQ(o.Out, "0\n");
}

}  // namespace
