// The Authenticode signature of a candidate file: whether its digest
// verifies, whether its signer's chain ends in a root the machine trusts,
// and who the signer is. Revocation is not checked: it needs the network.
#ifndef MORVANE_SIGNATURE_H
#define MORVANE_SIGNATURE_H

#include <windows.h>

#include "trust_decide.h"

// The facts of the signature of the open file (read through `file`;
// `path` names it for the trust call's messages).
void CheckSignature(HANDLE file, const wchar_t *path, SignatureFacts *facts);

// The same for the file at `path`, opened for the check so that it cannot
// be changed while it is read; one that cannot be opened has no signature
// that verifies (DigestInvalid, with the OS status).
void CheckFileSignature(const wchar_t *path, SignatureFacts *facts);

#endif
