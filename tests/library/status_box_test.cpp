// When a failure report is also shown in a message box: the variable
// TSLY_DISP_LOAD_ERRS as the process environment held it when the library
// was attached, matched against the report's short code. Each case runs in
// a fresh process whose environment is laid out before it starts.
#include "harness.h"

#include <stdlib.h>
#include <string.h>

namespace {

const char Variable[] = "TSLY_DISP_LOAD_ERRS";

std::string Param(const char *name, const char *fallback)
{
    char value[256];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? value : fallback;
}

// One bind that raises one report under "AIF" (a services function missing)
// and one under "DBN" (a database-names function missing), unless the case
// picks another services double. Returns the bind's status.
int BindOnce(void (*afterAttach)())
{
    UseServices(Param("QARNITH_BOX_SERVICES", ServicesVariant::no_getlasterror).c_str());
    UseImpl(ImplVariant::no_host);
    if (Param("QARNITH_BOX_WRITE_FAILS", "") == "1") {
        FixtureState()->Services.Result[Fx_scmEventLogWriteTextV] = 0x00001F45;
    }
    HMODULE library = LoadLibraryUnderTest();
    if (library == nullptr)
        return 97;
    if (afterAttach != nullptr)
        afterAttach();
    Fn2 names = (Fn2)(void *)GetProcAddress(library, "SQLGetDatabaseNames");
    return (int)names(0, 0);
}

CHILD_SCENARIO(Bind) { return BindOnce(nullptr); }

CHILD_SCENARIO(SetBeforeLoad)
{
    SetEnvironmentVariableA(Variable, "DBN,AIF");
    return BindOnce(nullptr);
}

CHILD_SCENARIO(SetAfterAttach)
{
    return BindOnce([] { SetEnvironmentVariableA(Variable, "DBN,AIF"); });
}

CHILD_SCENARIO(PutenvAfterAttach)
{
    return BindOnce([] { _putenv("TSLY_DISP_LOAD_ERRS=DBN,AIF"); });
}

const char ServicesMissing[] = "ServicesIfc: Status: 8033: Could not import symbol: scmEventLogGetLastError.";
const char WriterMissing[] = "ServicesIfc: Status: 8033: Could not import symbol: scmEventLogWriteTextV.";
const char HostMissing[] = "DBNamesIfc: Status: 8033: Could not import symbol: _SQLGetHostbyDBName@16.";
const char ServicesNotLoaded[] = "ServicesIfc: OS Status: 126: Could not load component: morvane.dll";
const char ServicesReturns[] = "ServicesIfc: Returning Status: 8020";
const char BindReturns[] = "DBNamesIfc: Returning Status: 8020";

typedef std::vector<std::pair<std::string, std::string>> Environment;

struct BoxCase {
    const char *Label;
    const char *Scenario;
    Environment Env;         // an empty value removes the variable
    bool EmptyValue;         // the variable is present with an empty value
    DWORD ExitCode;          // the bind's status
    std::vector<std::string> Boxes;
    unsigned Written;        // reports that reached the double's writer
};

const std::string Absent = "";

const BoxCase BoxCases[] = {
    {"Absent", "Bind", {{Variable, Absent}}, false, 0, {}, 2},
    {"EmptyValue", "Bind", {}, true, 0, {}, 2},
    {"LowerCase", "Bind", {{Variable, "dbn"}}, false, 0, {HostMissing}, 2},
    {"MixedCaseInsideOtherLetters", "Bind", {{Variable, "xxDbNyy"}}, false, 0, {HostMissing}, 2},
    {"BothInAnyOrderAndSeparators", "Bind", {{Variable, "aif;/DBN"}}, false, 0, {ServicesMissing, HostMissing}, 2},
    {"TwoLettersOnly", "Bind", {{Variable, "DB AI"}}, false, 0, {}, 2},
    {"NameInOtherLetterCase", "Bind", {{Variable, Absent}, {"tsly_Disp_Load_errs", "AIF"}}, false, 0,
     {ServicesMissing}, 2},
    // Only the name itself counts: a longer or shorter one, or one that
    // differs by a byte that folds to "_" under a careless fold, is another
    // variable. The longer one comes first in the block, and is passed over.
    {"LongerNameIsAnother", "Bind", {{Variable, Absent}, {"TSLY_DISP_LOAD_ERRS_X", "DBN,AIF"}}, false, 0, {}, 2},
    {"ShorterNameIsAnother", "Bind", {{Variable, Absent}, {"TSLY_DISP_LOAD_ERR", "DBN,AIF"}}, false, 0, {}, 2},
    {"ByteAboveLettersIsNotFolded", "Bind", {{Variable, Absent}, {"TSLY\x7f" "DISP_LOAD_ERRS", "DBN,AIF"}}, false, 0,
     {}, 2},
    {"LongerNameBeforeTheVariable", "Bind", {{"TSLY_DISP_LOAD_ERRS_X", "AIF"}, {Variable, "DBN"}}, false, 0,
     {HostMissing}, 2},
    {"SetBeforeLoadIsSeen", "SetBeforeLoad", {{Variable, Absent}}, false, 0, {ServicesMissing, HostMissing}, 2},
    {"SetAfterAttachIsNotSeen", "SetAfterAttach", {{Variable, Absent}}, false, 0, {}, 2},
    {"PutenvAfterAttachIsNotSeen", "PutenvAfterAttach", {{Variable, Absent}}, false, 0, {}, 2},
    // The box does not depend on the write.
    {"FailingWriteStillShows", "Bind", {{Variable, "DBN,AIF"}, {"QARNITH_BOX_WRITE_FAILS", "1"}}, false, 0,
     {ServicesMissing, HostMissing}, 2},
    {"MissingWriterStillShows", "Bind", {{Variable, "DBN,AIF"}, {"QARNITH_BOX_SERVICES", ServicesVariant::no_writetext}}, false, 0,
     {WriterMissing, HostMissing}, 0},
    // The services load fails, and the bind's own report tries it again
    // before its box: one failed bind shows five boxes and writes nothing.
    {"ServicesNotLoadable", "Bind", {{Variable, "AIF,DBN"}, {"QARNITH_BOX_SERVICES", ServicesVariant::none}}, false, 8020,
     {ServicesNotLoaded, ServicesReturns, ServicesNotLoaded, ServicesReturns, BindReturns}, 0},
    {"ServicesNotLoadableOnlyDBN", "Bind", {{Variable, "DBN"}, {"QARNITH_BOX_SERVICES", ServicesVariant::none}}, false, 8020,
     {BindReturns}, 0},
};

void PrintTo(const BoxCase &c, std::ostream *os) { *os << c.Label; }

class StatusBox : public testing::TestWithParam<BoxCase> {};

TEST_P(StatusBox, ShownExactlyWhenTheVariableNamesTheCode)
{
    const BoxCase &c = GetParam();
    if (c.EmptyValue) {
        ASSERT_TRUE(SetEnvironmentVariableA(Variable, ""));
    }
    ChildRun run = RunChild(c.Scenario, c.Env);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Log;
    std::vector<std::string> boxes;
    for (const std::string &text : c.Boxes)
        boxes.push_back(MessageBoxLine(text));
    EXPECT_EQ(Only(run.Log, {CALLED(MessageBoxA)}), boxes) << run.Log;
    EXPECT_EQ(Only(run.Log, {CALLED(scmEventLogWriteTextV)}).size(), c.Written) << run.Log;
}

INSTANTIATE_TEST_SUITE_P(Rules, StatusBox, testing::ValuesIn(BoxCases),
                         [](const testing::TestParamInfo<BoxCase> &info) { return std::string(info.param.Label); });

}  // namespace
