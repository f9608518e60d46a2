/*
 * Forwards secret wiping to OPENSSL_cleanse over the span's bytes.
 */
#include "nts/WipeSecret.h"

#include <openssl/crypto.h>

namespace quorvel {

void WipeSecret(std::span<std::uint8_t> bytes) {
    OPENSSL_cleanse(bytes.data(), bytes.size());
}

} // namespace quorvel
