// Trusts a root certificate in the prefix's machine store, or forgets it:
//   trust_root add|remove ROOT.der
// Wine leaves a deleted certificate's registry key behind, so forgetting
// removes the key itself.
#include <windows.h>
#include <wincrypt.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "test_files.h"

int main(int argc, char **argv)
{
    if (argc != 3 || (strcmp(argv[1], "add") != 0 && strcmp(argv[1], "remove") != 0)) {
        fprintf(stderr, "usage: trust_root add|remove ROOT.der\n");
        return 2;
    }
    std::string der = ReadFile(argv[2]);
    PCCERT_CONTEXT root = CertCreateCertificateContext(X509_ASN_ENCODING, (const BYTE *)der.data(), (DWORD)der.size());
    if (root == nullptr) {
        fprintf(stderr, "trust_root: %s is not a certificate\n", argv[2]);
        return 1;
    }
    int status = 0;
    if (strcmp(argv[1], "add") == 0) {
        HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
        if (store == nullptr || !CertAddCertificateContextToStore(store, root, CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
            fprintf(stderr, "trust_root: cannot add to the machine's roots: %lu\n", GetLastError());
            status = 1;
        }
        if (store != nullptr)
            CertCloseStore(store, 0);
    } else {
        BYTE sha1[20];
        DWORD size = sizeof sha1;
        char key[128] = "Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\";
        if (!CertGetCertificateContextProperty(root, CERT_SHA1_HASH_PROP_ID, sha1, &size)) {
            status = 1;
        } else {
            for (DWORD i = 0; i < size; ++i)
                sprintf(key + strlen(key), "%02X", sha1[i]);
            LONG gone = RegDeleteKeyA(HKEY_LOCAL_MACHINE, key);
            status = gone == ERROR_SUCCESS || gone == ERROR_FILE_NOT_FOUND ? 0 : 1;
        }
    }
    CertFreeCertificateContext(root);
    return status;
}
