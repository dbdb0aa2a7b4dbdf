// The locator under the machine's trust policy (the registry value the
// installer sets): in force whatever the process's environment says, the
// environment only narrowing it. It changes the prefix for every process,
// so these tests run alone.
#include "trust_fixture.h"

namespace {

const char PolicyKey[] = "Software\\Tessaly\\Database Names";
const char PolicyValue[] = "TrustedPublishers";

// The machine policy for one test, gone again after it.
class MachinePolicy : public TrustFolder {
protected:
    void SetUp() override
    {
        TrustFolder::SetUp();
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, PolicyKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &Key, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override
    {
        RegDeleteValueA(Key, PolicyValue);
        RegCloseKey(Key);
        TrustFolder::TearDown();
    }
    void SetPolicy(const std::string &value)
    {
        ASSERT_EQ(RegSetValueExA(Key, PolicyValue, 0, REG_SZ, (const BYTE *)value.c_str(), (DWORD)value.size() + 1),
                  ERROR_SUCCESS);
    }
    HKEY Key = nullptr;
};

TEST_F(MachinePolicy, TheEnvironmentCannotTurnItOffOrWidenItOnlyNarrowIt)
{
    Plant("unnamed.dll", "trust1.dll");
    Plant("valid.dll", "trust2.dll");
    SetPolicy(Thumbprint("publisher"));
    const std::string machine =
        "machine (HKLM\\Software\\Tessaly\\Database Names\\TrustedPublishers): \"" + Thumbprint("publisher") + "\"; ";
    struct {
        const char *Environment;  // MORVANE_TRUST, null for not set
        uint32_t Unnamed, Valid;
        std::string Policy;
    } cases[] = {
        {nullptr, MORVANE_CANDIDATE_PUBLISHER_NOT_NAMED, MORVANE_CANDIDATE_CHOSEN,
         machine + "process (MORVANE_TRUST): not set"},
        {"0", MORVANE_CANDIDATE_PUBLISHER_NOT_NAMED, MORVANE_CANDIDATE_CHOSEN,
         machine + "process (MORVANE_TRUST): not set"},
        {"off", MORVANE_CANDIDATE_PUBLISHER_NOT_NAMED, MORVANE_CANDIDATE_CHOSEN,
         machine + "process (MORVANE_TRUST): not set"},
        {"", MORVANE_CANDIDATE_PUBLISHER_NOT_NAMED, MORVANE_CANDIDATE_CHOSEN,
         machine + "process (MORVANE_TRUST): not set"},
        // Naming another publisher adds a requirement: neither is named by both.
        {"CN=Trust Test Stranger, O=Qarnith Tests", MORVANE_CANDIDATE_PUBLISHER_NOT_NAMED,
         MORVANE_CANDIDATE_PUBLISHER_NOT_NAMED,
         machine + "process (MORVANE_TRUST): \"CN=Trust Test Stranger, O=Qarnith Tests\""},
        {PublisherSubject, MORVANE_CANDIDATE_PUBLISHER_NOT_NAMED, MORVANE_CANDIDATE_CHOSEN,
         machine + "process (MORVANE_TRUST): \"" + PublisherSubject + "\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Environment ? c.Environment : "(not set)");
        SetEnvironmentVariableA(MORVANE_TRUST_VARIABLE, c.Environment);
        Explained e = Search();
        EXPECT_EQ(e.Policy, c.Policy);
        ASSERT_EQ(e.Candidates.size(), 2u);
        EXPECT_EQ(e.Candidates[0].Verdict, c.Unnamed);
        EXPECT_EQ(e.Candidates[1].Verdict, c.Valid);
    }
}

TEST_F(MachinePolicy, AValueThatCannotBeReadTrustsNoOneAndABlankOneIsNoPolicy)
{
    Plant("valid.dll", "trust1.dll");
    DWORD one = 1;
    ASSERT_EQ(RegSetValueExA(Key, PolicyValue, 0, REG_DWORD, (const BYTE *)&one, sizeof one), ERROR_SUCCESS);
    Explained e = Search();
    EXPECT_EQ(e.Status, (uint32_t)Morvane_StatusScmNoMatch);
    EXPECT_EQ(e.Policy, "machine (HKLM\\Software\\Tessaly\\Database Names\\TrustedPublishers): cannot be read "
                        "(OS status 1804), trusts no publisher; process (MORVANE_TRUST): not set");
    ASSERT_EQ(e.Candidates.size(), 1u);
    EXPECT_EQ(e.Candidates[0].Verdict, (uint32_t)MORVANE_CANDIDATE_PUBLISHER_NOT_NAMED);

    SetPolicy("  ");
    e = Search();
    EXPECT_EQ(e.Status, 0u);
    EXPECT_EQ(e.Policy, "");
}

class MachinePolicyApp : public AppFolder {};

TEST_F(MachinePolicyApp, DbnamesRefusesAnUnsignedComponentEvenWithTheEnvironmentSetToOff)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, PolicyKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    std::string value = PublisherSubject;
    ASSERT_EQ(RegSetValueExA(key, PolicyValue, 0, REG_SZ, (const BYTE *)value.c_str(), (DWORD)value.size() + 1),
              ERROR_SUCCESS);
    LayOutWithout("dbnsample.dll");
    Place(Built("dbnsample.dll"), "dbnsample.dll");
    Vars[MORVANE_TRUST_VARIABLE] = "off";
    Outcome refused = Run({"add", "lost"});
    Outcome doctor = Run({"doctor"});
    fs::remove(App / "dbnsample.dll");
    Place(Signed("sample.dll"), "dbnsample.dll");
    Outcome add = Run({"add", "found"});
    RegDeleteValueA(key, PolicyValue);
    RegCloseKey(key);

    EXPECT_NE(refused.Exit, 0u) << refused.Out;
    EXPECT_NE(doctor.Out.find("trust policy machine (HKLM\\Software\\Tessaly\\Database Names\\TrustedPublishers): \"" +
                              std::string(PublisherSubject) + "\"; process (MORVANE_TRUST): not set"),
              std::string::npos)
        << doctor.Out;
    EXPECT_NE(doctor.Out.find("candidate " + (App / "dbnsample.dll").string() + ": not signed (trust policy)"),
              std::string::npos)
        << doctor.Out;
    EXPECT_EQ(add.Exit, 0u) << add.Err;
    EXPECT_EQ(add.Out, "added found\n");
}

}  // namespace
