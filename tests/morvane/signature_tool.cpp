// The test side of signatures under Wine:
//   signature_tool add-root ROOT.der     trust a root in the machine's store
//   signature_tool remove-root ROOT.der  forget it (Wine leaves a deleted
//                                        certificate's key: the key goes)
//   signature_tool expect WORD FILE...   each file's signature is WORD:
//                                        verified, unsigned, changed or
//                                        untrusted-root (the digest by the
//                                        trust call, the root by the chain
//                                        call, as the locator checks them)
#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "test_files.h"

namespace {

PCCERT_CONTEXT Root(const char *path)
{
    std::string der = ReadFile(path);
    PCCERT_CONTEXT root = CertCreateCertificateContext(X509_ASN_ENCODING, (const BYTE *)der.data(), (DWORD)der.size());
    if (root == nullptr)
        fprintf(stderr, "signature_tool: %s is not a certificate\n", path);
    return root;
}

int AddRoot(const char *path)
{
    PCCERT_CONTEXT root = Root(path);
    if (root == nullptr)
        return 1;
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    int status = 0;
    if (store == nullptr || !CertAddCertificateContextToStore(store, root, CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
        fprintf(stderr, "signature_tool: cannot add to the machine's roots: %lu\n", GetLastError());
        status = 1;
    }
    if (store != nullptr)
        CertCloseStore(store, 0);
    CertFreeCertificateContext(root);
    return status;
}

int RemoveRoot(const char *path)
{
    PCCERT_CONTEXT root = Root(path);
    if (root == nullptr)
        return 1;
    BYTE sha1[20];
    DWORD size = sizeof sha1;
    char key[128] = "Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\";
    int status = 1;
    if (CertGetCertificateContextProperty(root, CERT_SHA1_HASH_PROP_ID, sha1, &size)) {
        for (DWORD i = 0; i < size; ++i)
            sprintf(key + strlen(key), "%02X", sha1[i]);
        LONG gone = RegDeleteKeyA(HKEY_LOCAL_MACHINE, key);
        status = gone == ERROR_SUCCESS || gone == ERROR_FILE_NOT_FOUND ? 0 : 1;
    }
    CertFreeCertificateContext(root);
    return status;
}

// What the signature of a file is, in one word.
std::string Verdict(const char *path)
{
    wchar_t wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH);
    WINTRUST_FILE_INFO file = {sizeof file, wide, nullptr, nullptr};
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG answer = WinVerifyTrust(nullptr, &action, &data);
    char word[64];
    snprintf(word, sizeof word, "trust call 0x%08lX", (unsigned long)answer);
    if (answer == TRUST_E_NOSIGNATURE)
        strcpy(word, "unsigned");
    else if (answer == TRUST_E_BAD_DIGEST)
        strcpy(word, "changed");
    if (answer == 0) {
        CRYPT_PROVIDER_DATA *provider = WTHelperProvDataFromStateData(data.hWVTStateData);
        CRYPT_PROVIDER_SGNR *signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
        PCCERT_CHAIN_CONTEXT chain = nullptr;
        CERT_CHAIN_PARA para = {};
        para.cbSize = sizeof para;
        strcpy(word, "no signer");
        if (signer != nullptr && signer->csCertChain > 0 &&
            CertGetCertificateChain(nullptr, signer->pasCertChain[0].pCert, nullptr,
                                    provider->chStores ? provider->pahStores[0] : nullptr, &para, 0, nullptr, &chain)) {
            DWORD errors = chain->TrustStatus.dwErrorStatus;
            if (errors == 0)
                strcpy(word, "verified");
            else if (errors & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN))
                strcpy(word, "untrusted-root");
            else
                snprintf(word, sizeof word, "chain 0x%08lX", (unsigned long)errors);
            CertFreeCertificateChain(chain);
        }
    }
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(nullptr, &action, &data);
    return word;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "add-root") == 0)
        return AddRoot(argv[2]);
    if (argc == 3 && strcmp(argv[1], "remove-root") == 0)
        return RemoveRoot(argv[2]);
    if (argc >= 4 && strcmp(argv[1], "expect") == 0) {
        int status = 0;
        for (int i = 3; i < argc; ++i) {
            std::string verdict = Verdict(argv[i]);
            printf("%s: %s\n", argv[i], verdict.c_str());
            if (verdict != argv[2])
                status = 1;
        }
        return status;
    }
    fprintf(stderr, "usage: signature_tool add-root|remove-root ROOT.der | expect WORD FILE...\n");
    return 2;
}
