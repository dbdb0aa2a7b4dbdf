/*
 * Decides from signature facts whether a candidate meets the trust policy. MachineRequirement and
 * ProcessRequirement turn setting texts into requirements; TrustVerdict judges the digest, then
 * the chain, and only then asks PublishersName, through Met, about each requirement. The other
 * functions give the status and the texts that describe the outcome. The functions work on their
 * arguments alone and share no state.
 */
#include "trust_decide.h"

#include "morvane.h"
#include "morvane_trace.h"

namespace {

std::string Trimmed(const std::string &text)
{
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return "";
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

char Folded(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

// An entry as a thumbprint in upper-case hex, or "" when it is not one.
std::string Thumbprint(const std::string &entry)
{
    std::string hex;
    for (char c : entry) {
        if (c == ' ' || c == ':')
            continue;
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return "";
        hex += Folded(c);
    }
    // 64 digits are the 32 bytes of a SHA-256. "ab:cd" yields only ABCD, so it is not a thumbprint
    // and is compared as a subject name instead.
    return hex.size() == 64 ? hex : "";
}

bool Met(const TrustRequirement &r, const SignatureFacts *facts)
{
    if (r.State == TrustNotSet)
        return true;
    // An unreadable requirement fails the first test here and so refuses every signer.
    return r.State == TrustNamed && PublishersName(r.Publishers, facts);
}

std::string Shown(const char *where, const TrustRequirement &r)
{
    std::string text = where;
    switch (r.State) {
    case TrustNotSet:
        return text + ": not set";
    case TrustNamed:
        return text + ": \"" + r.Publishers + "\"";
    default:
        return text + ": cannot be read (OS status " + std::to_string(r.Status) + "), trusts no publisher";
    }
}

}  // namespace

bool TrustPolicyInForce(const TrustPolicy *policy)
{
    // An unreadable requirement counts as in force, so it cannot switch the policy off.
    return policy->Machine.State != TrustNotSet || policy->Process.State != TrustNotSet;
}

TrustRequirement MachineRequirement(const std::string &value)
{
    TrustRequirement r;
    r.Publishers = Trimmed(value);
    r.State = r.Publishers.empty() ? TrustNotSet : TrustNamed;
    return r;
}

TrustRequirement ProcessRequirement(const std::string &value)
{
    TrustRequirement r = MachineRequirement(value);
    std::string word;
    for (char c : r.Publishers)
        word += Folded(c);
    // The whole trimmed value must be one of these words: "off" clears the requirement, while
    // "off;CN=A" stays a list of two entries.
    if (word == "0" || word == "OFF" || word == "NO" || word == "NONE" || word == "FALSE") {
        r.State = TrustNotSet;
        r.Publishers.clear();
    }
    return r;
}

bool PublishersName(const std::string &list, const SignatureFacts *facts)
{
    // Setting `at` past the separator also ends the loop: in "A;B" the entries start at 0 and 2,
    // then `at` becomes 4, beyond the size of 3.
    for (size_t at = 0; at <= list.size();) {
        size_t end = list.find(';', at);
        if (end == std::string::npos)
            end = list.size();
        std::string entry = Trimmed(list.substr(at, end - at));
        at = end + 1;
        if (entry.empty())
            continue;
        std::string thumbprint = Thumbprint(entry);
        // An entry that reads as a thumbprint is never tried as a subject name.
        if (!thumbprint.empty() ? thumbprint == facts->Thumbprint : entry == facts->Subject)
            return true;
    }
    return false;
}

uint32_t TrustVerdict(const TrustPolicy *policy, const SignatureFacts *facts)
{
    switch (facts->Digest) {
    case DigestAbsent:
        return MORVANE_CANDIDATE_UNSIGNED;
    case DigestChanged:
        return MORVANE_CANDIDATE_CHANGED_AFTER_SIGNING;
    case DigestInvalid:
        return MORVANE_CANDIDATE_SIGNATURE_INVALID;
    default:
        break;
    }
    // Root errors are tested before the rest, so 0x21, which also carries another error bit, is
    // reported as an untrusted root.
    if (facts->ChainErrors & ChainRootErrors)
        return MORVANE_CANDIDATE_UNTRUSTED_ROOT;
    // An empty thumbprint means the hash failed, and the signer could not be matched reliably.
    if (facts->ChainErrors != 0 || facts->Thumbprint.empty())
        return MORVANE_CANDIDATE_SIGNATURE_INVALID;
    if (!Met(policy->Machine, facts) || !Met(policy->Process, facts))
        return MORVANE_CANDIDATE_PUBLISHER_NOT_NAMED;
    return MORVANE_CANDIDATE_CHOSEN;
}

uint32_t TrustRefusalStatus(uint32_t verdict, const SignatureFacts *facts)
{
    // A publisher that is not named is a policy decision on a valid signature, so there is no
    // error status to show.
    if (verdict == MORVANE_CANDIDATE_CHOSEN || verdict == MORVANE_CANDIDATE_PUBLISHER_NOT_NAMED)
        return 0;
    if (facts->Digest == DigestVerified && facts->ChainErrors != 0)
        return facts->ChainErrors;
    return facts->Status;
}

std::string TrustPolicyShown(const TrustPolicy *policy)
{
    return Shown("machine (HKLM\\" MORVANE_TRUST_KEY "\\" MORVANE_TRUST_VALUE ")", policy->Machine) + "; " +
           Shown("process (" MORVANE_TRUST_VARIABLE ")", policy->Process);
}

std::string SignerShown(const SignatureFacts *facts)
{
    if (facts->Subject.empty() && facts->Thumbprint.empty())
        return "";
    return facts->Subject + " (SHA-256 " + facts->Thumbprint + ")";
}
