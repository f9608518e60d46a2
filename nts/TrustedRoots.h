#pragma once

struct ssl_ctx_st;

namespace quorvel {

// Puts the certificates a server's must chain up to into the context's
// store: those named by SSL_CERT_FILE and SSL_CERT_DIR where either is set,
// otherwise the system's own trusted roots. False when none could be had.
bool LoadTrustedRoots(ssl_ctx_st* context);

} // namespace quorvel
