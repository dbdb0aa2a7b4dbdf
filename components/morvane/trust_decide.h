// The trust policy's decision on a candidate, from the facts of its
// signature: no Windows headers, so it reads the same on any host. The
// texts are UTF-8.
#ifndef MORVANE_TRUST_DECIDE_H
#define MORVANE_TRUST_DECIDE_H

#include <stdint.h>

#include <string>

// Where the machine policy and the process setting live.
#define MORVANE_TRUST_KEY "Software\\Tessaly\\Database Names"
#define MORVANE_TRUST_VALUE "TrustedPublishers"

enum SignatureDigest {
    DigestAbsent,   // no signature
    DigestChanged,  // the file's digest is not the signed one
    DigestInvalid,  // a signature that cannot be verified for another reason
    DigestVerified,
};

// The chain's error bits (CERT_TRUST_IS_UNTRUSTED_ROOT, _IS_PARTIAL_CHAIN)
// that mean it does not end in a root the machine trusts.
const uint32_t ChainRootErrors = 0x20 | 0x10000;

struct SignatureFacts {
    SignatureDigest Digest = DigestAbsent;
    uint32_t Status = 0;       // the trust call's answer
    uint32_t ChainErrors = 0;  // the signer's chain's error bits, revocation left out
    std::string Thumbprint;    // SHA-256 of the signer's certificate, upper-case hex
    std::string Subject;       // the signer's subject name, "CN=..., O=..., C=..."
};

enum TrustState {
    TrustNotSet,      // adds no requirement
    TrustNamed,       // names the publishers it trusts
    TrustUnreadable,  // set, but cannot be read: trusts no one
};

struct TrustRequirement {
    TrustState State = TrustNotSet;
    uint32_t Status = 0;     // TrustUnreadable: the OS status
    std::string Publishers;  // TrustNamed: thumbprints and subject names, ';' between
};

// Each requirement in force must be met: the process setting can only
// narrow what the machine policy allows, never widen it.
struct TrustPolicy {
    TrustRequirement Machine;
    TrustRequirement Process;
};

bool TrustPolicyInForce(const TrustPolicy *policy);

// The requirement that a value of the machine policy or of the process
// setting makes: blank is not set, and for the process setting only, so
// are "0", "off", "no", "none" and "false" (which cannot lift a machine
// policy either).
TrustRequirement MachineRequirement(const std::string &value);
TrustRequirement ProcessRequirement(const std::string &value);

// Whether a list names the signer: an entry of 64 hex digits (spaces and
// colons between them allowed) by the certificate's SHA-256 thumbprint, any
// other entry by its whole subject name, exactly.
bool PublishersName(const std::string &list, const SignatureFacts *facts);

// The verdict (MORVANE_CANDIDATE_CHOSEN or one of the trust verdicts of
// morvane_trace.h), in the order the checks mean something: a signer's
// name counts only once the digest and the chain hold.
uint32_t TrustVerdict(const TrustPolicy *policy, const SignatureFacts *facts);

// The status a refusal is shown with: the chain's error bits when the
// chain refused it, otherwise the trust call's answer (or the OS status of
// a file that could not be opened).
uint32_t TrustRefusalStatus(uint32_t verdict, const SignatureFacts *facts);

// For the trace: the policy in force and where each part comes from.
std::string TrustPolicyShown(const TrustPolicy *policy);

// For the trace: the signer, or "" when there is no signature.
std::string SignerShown(const SignatureFacts *facts);

#endif
