/*
 * Checks a file's Authenticode signature and reduces it to plain facts: the trust call's status,
 * the state of the digest, the signer's thumbprint and subject, and the chain's error bits.
 * CheckFileSignature opens the file and passes it to CheckSignature, which loads the crypto
 * functions on first use, runs the trust call, takes the signer from that call's state and then
 * builds the certificate chain apart. The signer and chain steps run only for a digest that
 * verified. Small owner structs release what was acquired through the loaded function table, so
 * the table must be filled before they hold anything.
 */
#include "signature.h"

#include <bcrypt.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

namespace {

// The crypto functions, from the system folder, loaded at the first check
// of a process and kept: a process that never checks a signature never
// loads them (about 30 ms under Wine), and the chain engine's caches
// (under Wine the host's roots, read once) live as long as they do.
#define CRYPTO_FUNCTIONS(X)                                                                        \
    X(L"wintrust.dll", WinVerifyTrust)                                                             \
    X(L"wintrust.dll", WTHelperProvDataFromStateData)                                              \
    X(L"wintrust.dll", WTHelperGetProvSignerFromChain)                                             \
    X(L"crypt32.dll", CertDuplicateCertificateContext)                                             \
    X(L"crypt32.dll", CertFreeCertificateContext)                                                  \
    X(L"crypt32.dll", CertFindCertificateInStore)                                                  \
    X(L"crypt32.dll", CertNameToStrW)                                                              \
    X(L"crypt32.dll", CertGetCertificateChain)                                                     \
    X(L"crypt32.dll", CertFreeCertificateChain)                                                    \
    X(L"bcrypt.dll", BCryptOpenAlgorithmProvider)                                                  \
    X(L"bcrypt.dll", BCryptCloseAlgorithmProvider)                                                 \
    X(L"bcrypt.dll", BCryptCreateHash)                                                             \
    X(L"bcrypt.dll", BCryptHashData)                                                               \
    X(L"bcrypt.dll", BCryptFinishHash)                                                             \
    X(L"bcrypt.dll", BCryptDestroyHash)

struct CryptoFunctions {
// Each field takes its type from the header's own declaration, so calls through the table are
// type-checked; decltype does not use the function, so it creates no import.
#define CRYPTO_FIELD(dll, name) decltype(&::name) name;
    CRYPTO_FUNCTIONS(CRYPTO_FIELD)
#undef CRYPTO_FIELD
};

// Both are written only in LoadCrypto and read after the one-time initialisation has finished, so
// they need no lock.
CryptoFunctions Crypto;
DWORD CryptoError = 0;  // 0 once every function was found

// Loads by full path, so the normal DLL search cannot pick up a file of the same name from the
// program's or the current folder.
HMODULE SystemModule(const wchar_t *name)
{
    wchar_t path[MAX_PATH];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    // The returned length leaves out the terminator; the extra 1 is the separator, and >= keeps
    // room for the terminator. A folder of 19 characters with "wintrust.dll" makes 19 + 1 + 12 =
    // 32. A buffer too small returns the size needed, which this refuses too.
    if (length == 0 || length + 1 + wcslen(name) >= MAX_PATH)
        return nullptr;
    path[length] = L'\\';
    wcscpy(path + length + 1, name);
    return LoadLibraryW(path);
}

// Returns TRUE even when a function is missing: the attempt then counts as done, and the failure
// is kept in CryptoError instead of being retried at each check.
BOOL CALLBACK LoadCrypto(PINIT_ONCE, PVOID, PVOID *)
{
// Expands once per function. After the first failure the other expansions do nothing, so
// CryptoError keeps the first cause; a missing error code becomes ERROR_PROC_NOT_FOUND, because 0
// would read as success.
#define CRYPTO_LOAD(dll, name)                                                      \
    if (CryptoError == 0) {                                                         \
        HMODULE module = SystemModule(dll);                                         \
        Crypto.name = module ? (decltype(Crypto.name))(void *)GetProcAddress(module, #name) : nullptr; \
        if (Crypto.name == nullptr)                                                 \
            CryptoError = GetLastError() != 0 ? GetLastError() : ERROR_PROC_NOT_FOUND; \
    }
    CRYPTO_FUNCTIONS(CRYPTO_LOAD)
#undef CRYPTO_LOAD
    return TRUE;
}

bool CryptoLoaded()
{
    static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    // Threads that arrive during the first load wait here until it ends, so none sees a
    // half-filled table.
    InitOnceExecuteOnce(&once, LoadCrypto, nullptr, nullptr);
    return CryptoError == 0;
}

struct HeldFile {
    HANDLE File;
    ~HeldFile()
    {
        if (File != INVALID_HANDLE_VALUE)
            CloseHandle(File);
    }
};

// The trust call's state, which holds the signer's certificate and the
// certificates the signature carries, until closed.
struct TrustCall {
    WINTRUST_FILE_INFO File = {};
    WINTRUST_DATA Data = {};
    GUID Action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    ~TrustCall()
    {
        // The verify call leaves its state open; a second call with the close action, on the same
        // Action and Data, frees it. Pointers taken from the state are dead after this.
        if (Data.hWVTStateData != nullptr) {
            Data.dwStateAction = WTD_STATEACTION_CLOSE;
            Crypto.WinVerifyTrust(nullptr, &Action, &Data);
        }
    }
};

struct Chain {
    PCCERT_CHAIN_CONTEXT Context = nullptr;
    ~Chain()
    {
        if (Context != nullptr)
            Crypto.CertFreeCertificateChain(Context);
    }
};

struct Certificate {
    PCCERT_CONTEXT Context = nullptr;
    ~Certificate()
    {
        if (Context != nullptr)
            Crypto.CertFreeCertificateContext(Context);
    }
};

struct HashAlgorithm {
    BCRYPT_ALG_HANDLE Handle = nullptr;
    ~HashAlgorithm()
    {
        if (Handle != nullptr)
            Crypto.BCryptCloseAlgorithmProvider(Handle, 0);
    }
};

// Sorts the answer by what it says of the digest alone; an untrusted chain still counts as
// verified here and is refused later through ChainErrors.
SignatureDigest DigestOf(LONG answer)
{
    switch ((HRESULT)answer) {
    case ERROR_SUCCESS:
    // The digest holds; the chain is judged apart, by the chain call.
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING:
        return DigestVerified;
    case TRUST_E_NOSIGNATURE:
    // No provider recognises the file's format, as with plain text, so there is no signature to
    // judge.
    case TRUST_E_SUBJECT_FORM_UNKNOWN:
        return DigestAbsent;
    case TRUST_E_BAD_DIGEST:
        return DigestChanged;
    default:
        // Any answer not listed, such as an expired certificate, is a refusal, so an unfamiliar
        // code cannot pass as verified.
        return DigestInvalid;
    }
}

// High half of each byte first: 0xA3 gives "A3". Upper case matters, since PublishersName compares
// thumbprints exactly.
std::string Hex(const BYTE *bytes, DWORD size)
{
    static const char Digits[] = "0123456789ABCDEF";
    std::string hex;
    for (DWORD i = 0; i < size; ++i) {
        hex += Digits[bytes[i] >> 4];
        hex += Digits[bytes[i] & 15];
    }
    return hex;
}

// Returns "" when any step fails; TrustVerdict refuses an empty thumbprint.
std::string Sha256Hex(const BYTE *data, DWORD size)
{
    HashAlgorithm algorithm;
    if (Crypto.BCryptOpenAlgorithmProvider(&algorithm.Handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
        return "";
    BCRYPT_HASH_HANDLE hash = nullptr;
    BYTE digest[32];
    bool done = Crypto.BCryptCreateHash(algorithm.Handle, &hash, nullptr, 0, nullptr, 0, 0) == 0 &&
                Crypto.BCryptHashData(hash, (PUCHAR)data, size, 0) == 0 &&
                Crypto.BCryptFinishHash(hash, digest, sizeof digest, 0) == 0;
    // Destroyed here, before the destructor closes the provider that the hash was made from.
    if (hash != nullptr)
        Crypto.BCryptDestroyHash(hash);
    return done ? Hex(digest, sizeof digest) : "";
}

std::string Utf8(const wchar_t *text)
{
    // A length of -1 makes the count include the terminator, so 1 means empty text and 0 a failed
    // conversion.
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1)
        return "";
    std::string utf8((size_t)bytes, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], bytes, nullptr, nullptr);
    // Drops the terminator: "CN=A" is counted as 5 bytes and kept as 4.
    utf8.resize((size_t)bytes - 1);
    return utf8;
}

// As the certificate dialog shows it: "CN=..., O=..., C=...".
std::string SubjectOf(PCCERT_CONTEXT certificate)
{
    const DWORD flags = CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG;
    CERT_NAME_BLOB *name = &certificate->pCertInfo->Subject;
    // The first call only measures, terminator included, hence 1 for an empty name.
    DWORD length = Crypto.CertNameToStrW(X509_ASN_ENCODING, name, flags, nullptr, 0);
    if (length <= 1)
        return "";
    std::wstring text(length, L'\0');
    Crypto.CertNameToStrW(X509_ASN_ENCODING, name, flags, &text[0], length);
    return Utf8(text.c_str());
}

// The signer's certificate, from the trust call's state or, when it kept
// no chain, from the signature's own certificates.
PCCERT_CONTEXT SignerOf(HANDLE state, HCERTSTORE *store)
{
    *store = nullptr;
    CRYPT_PROVIDER_DATA *provider = Crypto.WTHelperProvDataFromStateData(state);
    if (provider == nullptr)
        return nullptr;
    CRYPT_PROVIDER_SGNR *signer = Crypto.WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    // The store is lent by the trust call's state: the caller must neither close it nor use it
    // after the state is closed.
    if (provider->chStores > 0)
        *store = provider->pahStores[0];
    if (signer == nullptr)
        return nullptr;
    // Element 0 is the signer's own certificate. Duplicating it adds a reference, so the caller
    // frees the result the same way whichever branch supplied it.
    if (signer->csCertChain > 0 && signer->pasCertChain[0].pCert != nullptr)
        return Crypto.CertDuplicateCertificateContext(signer->pasCertChain[0].pCert);
    if (signer->psSigner == nullptr || *store == nullptr)
        return nullptr;
    // The search matches on issuer and serial number, the pair by which a signature identifies its
    // signer, so the other fields can stay zero.
    CERT_INFO wanted = {};
    wanted.Issuer = signer->psSigner->Issuer;
    wanted.SerialNumber = signer->psSigner->SerialNumber;
    return Crypto.CertFindCertificateInStore(*store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, CERT_FIND_SUBJECT_CERT,
                                      &wanted, nullptr);
}

}  // namespace

void CheckSignature(HANDLE file, const wchar_t *path, SignatureFacts *facts)
{
    *facts = SignatureFacts();
    if (!CryptoLoaded()) {
        // Without the functions nothing was checked, so the answer is invalid, not absent, and the
        // load error becomes the status.
        facts->Digest = DigestInvalid;
        facts->Status = CryptoError;
        return;
    }
    // Declared before the signer and the chain so that it is destroyed after them; the carried
    // store used by the chain call lives in its state.
    TrustCall trust;
    trust.File.cbStruct = sizeof trust.File;
    trust.File.pcwszFilePath = path;
    trust.File.hFile = file;
    trust.Data.cbStruct = sizeof trust.Data;
    trust.Data.dwUIChoice = WTD_UI_NONE;
    trust.Data.fdwRevocationChecks = WTD_REVOKE_NONE;
    trust.Data.dwUnionChoice = WTD_CHOICE_FILE;
    trust.Data.pFile = &trust.File;
    trust.Data.dwStateAction = WTD_STATEACTION_VERIFY;
    trust.Data.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
    // No window: Wine asks for the desktop window on INVALID_HANDLE_VALUE,
    // which starts a desktop process in a program that had none.
    LONG answer = Crypto.WinVerifyTrust(nullptr, &trust.Action, &trust.Data);
    // Kept raw even where DigestOf says verified: an untrusted root leaves its error here beside
    // DigestVerified.
    facts->Status = (uint32_t)answer;
    facts->Digest = DigestOf(answer);
    if (facts->Digest != DigestVerified)
        return;
    HCERTSTORE carried = nullptr;
    Certificate signer;
    signer.Context = SignerOf(trust.Data.hWVTStateData, &carried);
    if (signer.Context == nullptr) {
        // A verified digest without a signer certificate gives nothing to match a publisher
        // against, so it is downgraded.
        facts->Digest = DigestInvalid;
        return;
    }
    facts->Thumbprint = Sha256Hex(signer.Context->pbCertEncoded, signer.Context->cbCertEncoded);
    facts->Subject = SubjectOf(signer.Context);
    // The trust call under Wine never answers an untrusted root; the chain
    // call does, on Windows too. No revocation check: it needs the network.
    CERT_CHAIN_PARA para = {};
    para.cbSize = sizeof para;
    Chain chain;
    // The carried store supplies intermediate certificates that the machine may not have.
    if (!Crypto.CertGetCertificateChain(nullptr, signer.Context, nullptr, carried, &para, 0, nullptr, &chain.Context)) {
        // Counts as one of ChainRootErrors, so the verdict is an untrusted root; leaving 0 would
        // look like a good chain.
        facts->ChainErrors = CERT_TRUST_IS_PARTIAL_CHAIN;
        return;
    }
    // Masks the bits that only say revocation is unknown: 0x60, an untrusted root with unknown
    // revocation, becomes 0x20.
    facts->ChainErrors = chain.Context->TrustStatus.dwErrorStatus &
                         ~(DWORD)(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION);
}

void CheckFileSignature(const wchar_t *path, SignatureFacts *facts)
{
    // Shared for reading only: nobody changes, replaces or deletes it
    // while the digest is taken.
    HeldFile file = {CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                 nullptr)};
    if (file.File == INVALID_HANDLE_VALUE) {
        *facts = SignatureFacts();
        facts->Digest = DigestInvalid;
        facts->Status = GetLastError();
        return;
    }
    // The check reads through this same handle, so the sharing limits hold until it returns.
    CheckSignature(file.File, path, facts);
}
