// The signed test components of make_signed.sh, and morvane.dll's
// explaining export over a folder of them: what the locator decides of
// each candidate under a trust policy, as the trace tells it.
#ifndef TESTS_MORVANE_TRUST_FIXTURE_H
#define TESTS_MORVANE_TRUST_FIXTURE_H

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_folder.h"
#include "morvane.h"
#include "morvane_trace.h"
#include "services_functions.h"

// The files make_signed.sh made for this run.
inline fs::path Signed(const char *name) { return Fixture("").parent_path().parent_path() / "signed" / name; }

inline std::string Thumbprint(const char *signer)
{
    std::string text = ReadFile(Signed((std::string(signer) + ".sha256").c_str()));
    return text.substr(0, text.find_first_of("\r\n"));
}

const char TrustRule[] = "lib:///trust*.dll;platform=w3;type=DIF;version=1.00..1.ff";
const char PublisherSubject[] = "CN=Trust Test Publisher, O=Qarnith Tests";

struct TraceStep {
    uint32_t Kind, Verdict, Status;
    std::string Text, Signer, Line;
};

struct Explained {
    uint32_t Status = 0xFFFFFFFF;
    std::string Policy;                  // the policy step's text, "" when none was told
    std::vector<TraceStep> Candidates;   // of the folder searched, in order
    std::string Chosen;
};

inline void __stdcall RecordTrust(void *context, const MorvaneTraceStep *step)
{
    Explained *e = (Explained *)context;
    EXPECT_EQ(step->Size, sizeof *step);
    if (step->Step == MORVANE_STEP_POLICY)
        e->Policy = step->Text;
    if (step->Step == MORVANE_STEP_CANDIDATE)
        e->Candidates.push_back({step->Step, step->Verdict, step->Status, step->Text, step->Signer, ""});
    if (step->Step == MORVANE_STEP_RESULT)
        e->Chosen = step->Text;
}

// A folder of candidates named trust*.dll, searched through MORVANE_PATH
// by morvane.dll loaded into the test.
class TrustFolder : public testing::Test {
protected:
    void SetUp() override
    {
        Folder = fs::path(Here()) / ("trust-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(Folder);
        fs::create_directories(Folder);
        ASSERT_TRUE(fs::exists(Signed("valid.dll"))) << "make_signed.sh has not run";
        SetEnvironmentVariableA(MORVANE_PATH_VARIABLE, Folder.string().c_str());
        SetEnvironmentVariableA(MORVANE_TRUST_VARIABLE, nullptr);
        Module = LoadLibraryA(Built("morvane.dll").string().c_str());
        ASSERT_NE(Module, nullptr);
        auto start = (ScmFn_scmStart)(void *)GetProcAddress(Module, "scmStart");
        Stop = (ScmFn_scmStop)(void *)GetProcAddress(Module, "scmStop");
        Explain = (MorvaneLocateExplainFunction)(void *)GetProcAddress(Module, "scmModLocateExplain");
        ASSERT_TRUE(start != nullptr && Stop != nullptr && Explain != nullptr);
        ASSERT_EQ(start(&Handle, 0), 0u);
    }
    void TearDown() override
    {
        if (Stop != nullptr && Handle != -1)
            Stop(&Handle, 0);
        if (Module != nullptr)
            FreeLibrary(Module);
        SetEnvironmentVariableA(MORVANE_PATH_VARIABLE, nullptr);
        SetEnvironmentVariableA(MORVANE_TRUST_VARIABLE, nullptr);
        std::error_code ignored;
        fs::remove_all(Folder, ignored);
    }
    void Plant(const char *signedName, const std::string &as) { fs::copy_file(Signed(signedName), Folder / as); }
    Explained Search(const char *rule = TrustRule)
    {
        Explained e;
        e.Status = Explain(Handle, rule, RecordTrust, &e);
        // The folder of the test program comes first: only ours holds trust*.dll.
        return e;
    }

    fs::path Folder;
    HMODULE Module = nullptr;
    ScmFn_scmStop Stop = nullptr;
    MorvaneLocateExplainFunction Explain = nullptr;
    int32_t Handle = -1;
};

#endif
