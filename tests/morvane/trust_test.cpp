// The locator under a process's trust policy (MORVANE_TRUST), with real
// DLLs signed at test time: each refusal for its own reason, the search
// going on past it, and what the trace and dbnames show of it.
#include "trust_decide.h"
#include "trust_fixture.h"

namespace {

struct TrustCase {
    const char *File;
    uint32_t Verdict;
    bool Checked;  // its signature was looked at (only when the rule takes it)
};

const TrustCase TrustCases[] = {
    {"unsigned.dll", MORVANE_CANDIDATE_UNSIGNED, true},
    {"untrusted.dll", MORVANE_CANDIDATE_UNTRUSTED_ROOT, true},
    {"unnamed.dll", MORVANE_CANDIDATE_PUBLISHER_NOT_NAMED, true},
    {"changed.dll", MORVANE_CANDIDATE_CHANGED_AFTER_SIGNING, true},
    {"valid.dll", MORVANE_CANDIDATE_CHOSEN, true},
    // Signed by the named publisher, but outside the rule's range: the
    // rule refuses it before any signature is looked at.
    {"toonew.dll", MORVANE_CANDIDATE_VERSION_ABOVE, false},
};

TEST_F(TrustFolder, EachCandidateAloneIsJudgedByItsSignature)
{
    SetEnvironmentVariableA(MORVANE_TRUST_VARIABLE, Thumbprint("publisher").c_str());
    for (const TrustCase &c : TrustCases) {
        SCOPED_TRACE(c.File);
        fs::remove(Folder / "trust.dll");
        Plant(c.File, "trust.dll");
        Explained e = Search();
        ASSERT_EQ(e.Candidates.size(), 1u);
        EXPECT_EQ(e.Candidates[0].Verdict, c.Verdict);
        EXPECT_EQ(e.Status, c.Verdict == MORVANE_CANDIDATE_CHOSEN ? 0u : (uint32_t)Morvane_StatusScmNoMatch);
        EXPECT_EQ(e.Policy, "machine (HKLM\\Software\\Tessaly\\Database Names\\TrustedPublishers): not set; "
                            "process (MORVANE_TRUST): \"" + Thumbprint("publisher") + "\"");
        EXPECT_EQ(!e.Candidates[0].Signer.empty(), c.Checked && c.Verdict != MORVANE_CANDIDATE_UNSIGNED &&
                                                       c.Verdict != MORVANE_CANDIDATE_CHANGED_AFTER_SIGNING)
            << e.Candidates[0].Signer;
    }
}

TEST_F(TrustFolder, SignerIsShownByNameAndThumbprintAndRefusalsCarryTheirStatus)
{
    SetEnvironmentVariableA(MORVANE_TRUST_VARIABLE, Thumbprint("publisher").c_str());
    Plant("unsigned.dll", "trust1.dll");
    Plant("untrusted.dll", "trust2.dll");
    Plant("unnamed.dll", "trust3.dll");
    Plant("changed.dll", "trust4.dll");
    Plant("valid.dll", "trust5.dll");
    Explained e = Search();
    ASSERT_EQ(e.Status, 0u);
    ASSERT_EQ(e.Candidates.size(), 5u);
    EXPECT_EQ(fs::path(e.Chosen).filename(), "trust5.dll");
    EXPECT_EQ(e.Candidates[0].Status, (uint32_t)TRUST_E_NOSIGNATURE);
    EXPECT_NE(e.Candidates[1].Status & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN), 0u)
        << e.Candidates[1].Status;
    EXPECT_EQ(e.Candidates[1].Signer, "CN=Trust Test Outsider, O=Qarnith Tests (SHA-256 " + Thumbprint("outsider") + ")");
    EXPECT_EQ(e.Candidates[2].Signer, "CN=Trust Test Stranger, O=Qarnith Tests (SHA-256 " + Thumbprint("stranger") + ")");
    EXPECT_EQ(e.Candidates[3].Status, (uint32_t)TRUST_E_BAD_DIGEST);
    EXPECT_EQ(e.Candidates[4].Signer, std::string(PublisherSubject) + " (SHA-256 " + Thumbprint("publisher") + ")");
    EXPECT_EQ(e.Candidates[4].Status, 0u);
}

TEST_F(TrustFolder, PublishersAreNamedByThumbprintInAnySpellingOrByTheWholeSubjectExactly)
{
    Plant("unnamed.dll", "trust1.dll");
    Plant("valid.dll", "trust2.dll");
    std::string thumbprint = Thumbprint("publisher"), spaced, lower;
    for (size_t i = 0; i < thumbprint.size(); i += 2)
        spaced += (i ? ":" : "") + thumbprint.substr(i, 2);
    for (char c : thumbprint)
        lower += (char)tolower((unsigned char)c);
    struct {
        std::string Policy;
        bool Chosen;
    } policies[] = {
        {thumbprint, true},
        {spaced, true},
        {" " + lower + " ", true},
        {"someone else; " + thumbprint, true},
        {PublisherSubject, true},
        {"CN=Trust Test Other;" + std::string(PublisherSubject), true},
        // The whole subject, as the trace shows it, and nothing less.
        {"CN=trust test publisher, O=Qarnith Tests", false},
        {"CN=Trust Test Publisher", false},
        {"Trust Test Publisher", false},
        {thumbprint.substr(0, 63), false},
        {"*", false},
    };
    for (const auto &p : policies) {
        SCOPED_TRACE(p.Policy);
        SetEnvironmentVariableA(MORVANE_TRUST_VARIABLE, p.Policy.c_str());
        Explained e = Search();
        ASSERT_EQ(e.Candidates.size(), 2u);
        EXPECT_EQ(e.Candidates[0].Verdict, (uint32_t)MORVANE_CANDIDATE_PUBLISHER_NOT_NAMED);
        EXPECT_EQ(e.Candidates[1].Verdict,
                  p.Chosen ? (uint32_t)MORVANE_CANDIDATE_CHOSEN : (uint32_t)MORVANE_CANDIDATE_PUBLISHER_NOT_NAMED);
    }
}

TEST_F(TrustFolder, WithoutAPolicyNothingIsCheckedAndAnOffWordIsNoPolicy)
{
    Plant("unsigned.dll", "trust1.dll");
    for (const char *value : {(const char *)nullptr, "", "0", "off", "None", " FALSE "}) {
        SCOPED_TRACE(value ? value : "(not set)");
        SetEnvironmentVariableA(MORVANE_TRUST_VARIABLE, value);
        Explained e = Search();
        EXPECT_EQ(e.Status, 0u);
        EXPECT_EQ(e.Policy, "");
        ASSERT_EQ(e.Candidates.size(), 1u);
        EXPECT_EQ(e.Candidates[0].Verdict, (uint32_t)MORVANE_CANDIDATE_CHOSEN);
        EXPECT_EQ(e.Candidates[0].Signer, "");
    }
}

TEST_F(TrustFolder, TheTraceFileWordsThePolicyTheSignerAndEachRefusal)
{
    Plant("unsigned.dll", "trust1.dll");
    Plant("unnamed.dll", "trust2.dll");
    Plant("valid.dll", "trust3.dll");
    fs::path trace = Folder / "trace.txt";
    SetEnvironmentVariableA(MORVANE_TRUST_VARIABLE, PublisherSubject);
    SetEnvironmentVariableA(MORVANE_TRACE_VARIABLE, trace.string().c_str());
    auto locate = (ScmFn_scmModLocateFile)(void *)GetProcAddress(Module, "scmModLocateFile");
    auto release = (ScmFn_scmFreeASCIIZ)(void *)GetProcAddress(Module, "scmFreeASCIIZ");
    ASSERT_TRUE(locate != nullptr && release != nullptr);
    char *path = nullptr;
    ASSERT_EQ(locate(Handle, nullptr, TrustRule, &path), 0u);
    release(Handle, path);
    SetEnvironmentVariableA(MORVANE_TRACE_VARIABLE, nullptr);
    std::string text = ReadFile(trace), folder = Folder.string();
    const std::string lines[] = {
        "locate: trust policy machine (HKLM\\Software\\Tessaly\\Database Names\\TrustedPublishers): not set; "
        "process (MORVANE_TRUST): \"" + std::string(PublisherSubject) + "\"\r\n",
        "locate: candidate " + folder + "\\trust1.dll: not signed (trust policy) "
        "(platform=w3;type=DIF;version=1.ff), status 0x800B0100\r\n",
        "locate: candidate " + folder + "\\trust2.dll: publisher not named (trust policy) "
        "(platform=w3;type=DIF;version=1.ff), signer CN=Trust Test Stranger, O=Qarnith Tests (SHA-256 " +
            Thumbprint("stranger") + ")\r\n",
        "locate: candidate " + folder + "\\trust3.dll: chosen (platform=w3;type=DIF;version=1.ff), signer " +
            PublisherSubject + " (SHA-256 " + Thumbprint("publisher") + ")\r\n",
    };
    for (const std::string &line : lines)
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
}

// What no test file here can carry (an expired signer, a chain whose
// signature fails, a signer the trust call kept no certificate of), and
// the order of the checks: a name counts only once digest and chain hold.
TEST(TrustVerdict, ANameCountsOnlyOnceTheDigestAndTheChainHold)
{
    const std::string named = "CN=Named, O=Maker";
    TrustPolicy policy;
    policy.Machine = MachineRequirement(named);
    auto facts = [&](SignatureDigest digest, uint32_t chain, const char *thumbprint) {
        SignatureFacts f;
        f.Digest = digest;
        f.ChainErrors = chain;
        f.Thumbprint = thumbprint;
        f.Subject = named;
        return f;
    };
    const std::string hex(64, 'A');
    struct {
        SignatureFacts Facts;
        uint32_t Verdict;
    } cases[] = {
        {facts(DigestVerified, 0, hex.c_str()), MORVANE_CANDIDATE_CHOSEN},
        {facts(DigestAbsent, 0, ""), MORVANE_CANDIDATE_UNSIGNED},
        {facts(DigestChanged, 0, hex.c_str()), MORVANE_CANDIDATE_CHANGED_AFTER_SIGNING},
        {facts(DigestInvalid, 0, hex.c_str()), MORVANE_CANDIDATE_SIGNATURE_INVALID},
        {facts(DigestVerified, CERT_TRUST_IS_UNTRUSTED_ROOT, hex.c_str()), MORVANE_CANDIDATE_UNTRUSTED_ROOT},
        {facts(DigestVerified, CERT_TRUST_IS_PARTIAL_CHAIN, hex.c_str()), MORVANE_CANDIDATE_UNTRUSTED_ROOT},
        {facts(DigestVerified, CERT_TRUST_IS_NOT_TIME_VALID, hex.c_str()), MORVANE_CANDIDATE_SIGNATURE_INVALID},
        {facts(DigestVerified, CERT_TRUST_IS_NOT_SIGNATURE_VALID, hex.c_str()), MORVANE_CANDIDATE_SIGNATURE_INVALID},
        {facts(DigestVerified, CERT_TRUST_IS_REVOKED, hex.c_str()), MORVANE_CANDIDATE_SIGNATURE_INVALID},
        {facts(DigestVerified, 0, ""), MORVANE_CANDIDATE_SIGNATURE_INVALID},
    };
    for (const auto &c : cases) {
        uint32_t verdict = TrustVerdict(&policy, &c.Facts);
        EXPECT_EQ(verdict, c.Verdict) << c.Facts.Digest << " " << c.Facts.ChainErrors;
        // A refusal by the chain is shown with the chain's bits.
        if (c.Facts.ChainErrors != 0) {
            EXPECT_EQ(TrustRefusalStatus(verdict, &c.Facts), c.Facts.ChainErrors);
        }
    }

    SignatureFacts good = facts(DigestVerified, 0, hex.c_str());
    policy.Machine.State = TrustUnreadable;
    EXPECT_EQ(TrustVerdict(&policy, &good), (uint32_t)MORVANE_CANDIDATE_PUBLISHER_NOT_NAMED);
    policy.Machine = MachineRequirement(hex);
    policy.Process = ProcessRequirement("CN=Other");
    EXPECT_EQ(TrustVerdict(&policy, &good), (uint32_t)MORVANE_CANDIDATE_PUBLISHER_NOT_NAMED);
    policy.Process = ProcessRequirement(named + ";CN=Other");
    EXPECT_EQ(TrustVerdict(&policy, &good), (uint32_t)MORVANE_CANDIDATE_CHOSEN);
}

// dbnames.exe as a user runs it, its component found by the locator.
class TrustApp : public AppFolder {};

TEST_F(TrustApp, ASignedComponentBindsUnderThePolicyAndAnUnsignedOneIsRefusedWhereTheDoctorShowsIt)
{
    LayOutWithout("dbnsample.dll");
    Place(Signed("sample.dll"), "dbnsample.dll");
    Vars[MORVANE_TRUST_VARIABLE] = Thumbprint("publisher");
    Outcome add = Run({"add", "found"});
    EXPECT_EQ(add.Exit, 0u) << add.Err;
    EXPECT_EQ(add.Out, "added found\n");

    fs::remove(App / "dbnsample.dll");
    Place(Built("dbnsample.dll"), "dbnsample.dll");
    Outcome refused = Run({"add", "lost"});
    EXPECT_NE(refused.Exit, 0u) << refused.Out;
    Outcome doctor = Run({"doctor"});
    std::string dll = (App / "dbnsample.dll").string();
    EXPECT_NE(doctor.Out.find("trust policy machine (HKLM\\Software\\Tessaly\\Database Names\\TrustedPublishers): "
                              "not set; process (MORVANE_TRUST): \"" + Thumbprint("publisher") + "\""),
              std::string::npos)
        << doctor.Out;
    EXPECT_NE(doctor.Out.find("candidate " + dll + ": not signed (trust policy)"), std::string::npos) << doctor.Out;
}

}  // namespace
