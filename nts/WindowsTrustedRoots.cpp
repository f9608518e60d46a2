#include "nts/TrustedRoots.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <windows.h>

#include <wincrypt.h>

#include <cstdlib>

namespace quorvel {

bool LoadTrustedRoots(SSL_CTX* context) {
    // The folder OpenSSL was built for means nothing on the user's machine;
    // only the variables, where set, name certificates of the user's choice.
    if (std::getenv("SSL_CERT_FILE") != nullptr || std::getenv("SSL_CERT_DIR") != nullptr) {
        return SSL_CTX_set_default_verify_paths(context) == 1;
    }
    HCERTSTORE roots = ::CertOpenSystemStoreW(0, L"ROOT");
    if (roots == nullptr) {
        return false;
    }
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    int added = 0;
    PCCERT_CONTEXT certificate = nullptr;
    while ((certificate = ::CertEnumCertificatesInStore(roots, certificate)) != nullptr) {
        const unsigned char* der = certificate->pbCertEncoded;
        X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(certificate->cbCertEncoded));
        if (x509 != nullptr) {
            added += X509_STORE_add_cert(store, x509) == 1 ? 1 : 0;
            X509_free(x509);
        }
    }
    ::CertCloseStore(roots, 0);
    return added > 0;
}

} // namespace quorvel
