/*
 * Seals and opens data with AES-SIV-CMAC-256 through nettle, building a key context for each call
 * that is wiped when it goes out of scope. Sealing throws on a short nonce, while opening reports
 * a short nonce, a short input or a failed tag alike as an empty result.
 */
#include "nts/AesSivCmac.h"

#include "nts/WipeSecret.h"

#include <nettle/siv-cmac.h>

#include <stdexcept>

namespace quorvel {
namespace {

// The header's sizes must be nettle's, since buffers are sized from the former and filled by the
// latter.
static_assert(SIV_CMAC_AES128_KEY_SIZE == kSivKeySize && SIV_DIGEST_SIZE == kSivTagSize);

// The expanded key is as secret as the key itself.
class TSivContext {
public:
    explicit TSivContext(const TSivKey& key) { siv_cmac_aes128_set_key(&context_, key.data()); }
    ~TSivContext() { WipeSecretObject(context_); }
    TSivContext(const TSivContext&) = delete;
    TSivContext& operator=(const TSivContext&) = delete;
    const siv_cmac_aes128_ctx* Get() const { return &context_; }

private:
    siv_cmac_aes128_ctx context_{};
};

void RequireNonce(std::span<const std::uint8_t> nonce) {
    if (nonce.size() < SIV_MIN_NONCE_SIZE) {
        throw std::invalid_argument("AES-SIV-CMAC-256 needs a nonce");
    }
}

} // namespace

std::vector<std::uint8_t> SivSeal(const TSivKey& key, std::span<const std::uint8_t> nonce,
                                  std::span<const std::uint8_t> associatedData,
                                  std::span<const std::uint8_t> plaintext) {
    RequireNonce(nonce);
    const TSivContext context(key);
    // Nettle writes the tag and then the ciphertext into this one buffer, whose length it takes as
    // the message length; 5 bytes of plaintext give 21.
    std::vector<std::uint8_t> sealed(kSivTagSize + plaintext.size());
    siv_cmac_aes128_encrypt_message(context.Get(), nonce.size(), nonce.data(),
                                    associatedData.size(), associatedData.data(), sealed.size(),
                                    sealed.data(), plaintext.data());
    return sealed;
}

std::optional<std::vector<std::uint8_t>> SivOpen(const TSivKey& key,
                                                 std::span<const std::uint8_t> nonce,
                                                 std::span<const std::uint8_t> associatedData,
                                                 std::span<const std::uint8_t> sealed) {
    if (sealed.size() < kSivTagSize || nonce.size() < SIV_MIN_NONCE_SIZE) {
        return std::nullopt;
    }
    const TSivContext context(key);
    std::vector<std::uint8_t> plaintext(sealed.size() - kSivTagSize);
    if (siv_cmac_aes128_decrypt_message(context.Get(), nonce.size(), nonce.data(),
                                        associatedData.size(), associatedData.data(),
                                        plaintext.size(), plaintext.data(), sealed.data()) != 1) {
        // Whatever the call wrote into the buffer is wiped before the buffer is freed, so nothing
        // from a rejected ciphertext lingers.
        WipeSecret(plaintext);
        return std::nullopt;
    }
    return plaintext;
}

} // namespace quorvel
