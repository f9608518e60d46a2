#include "nts/TrustedRoots.h"

#include <openssl/ssl.h>

namespace quorvel {

bool LoadTrustedRoots(SSL_CTX* context) {
    // OpenSSL's own default is the system's store, and it honours both variables.
    return SSL_CTX_set_default_verify_paths(context) == 1;
}

} // namespace quorvel
