#include "nts/AesSivCmac.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace quorvel {
namespace {

struct TCipherFree {
    void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};
struct TContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using TCipher = std::unique_ptr<EVP_CIPHER, TCipherFree>;
using TContext = std::unique_ptr<EVP_CIPHER_CTX, TContextFree>;

// OpenSSL 3 names the 32-byte-key variant after the AES key of its CTR half.
constexpr const char* kCipherName = "AES-128-SIV";

int Length(std::span<const std::uint8_t> bytes) {
    return static_cast<int>(bytes.size());
}

TContext Begin(const TSivKey& key, bool encrypt) {
    const TCipher cipher(EVP_CIPHER_fetch(nullptr, kCipherName, nullptr));
    TContext context(EVP_CIPHER_CTX_new());
    if (cipher == nullptr || context == nullptr ||
        EVP_CipherInit_ex2(context.get(), cipher.get(), key.data(), nullptr, encrypt ? 1 : 0,
                           nullptr) != 1) {
        throw std::runtime_error("AES-SIV-CMAC-256 is not available");
    }
    return context;
}

// Each update without output is one S2V component; an empty one still counts.
bool AddComponents(EVP_CIPHER_CTX* context, std::span<const std::uint8_t> associatedData,
                   std::span<const std::uint8_t> nonce) {
    int ignored = 0;
    return EVP_CipherUpdate(context, nullptr, &ignored, associatedData.data(),
                            Length(associatedData)) == 1 &&
           EVP_CipherUpdate(context, nullptr, &ignored, nonce.data(), Length(nonce)) == 1;
}

} // namespace

std::vector<std::uint8_t> SivSeal(const TSivKey& key, std::span<const std::uint8_t> nonce,
                                  std::span<const std::uint8_t> associatedData,
                                  std::span<const std::uint8_t> plaintext) {
    if (plaintext.empty()) {
        throw std::invalid_argument("AES-SIV-CMAC-256 of OpenSSL 3.0 seals no empty plaintext");
    }
    const TContext context = Begin(key, true);
    std::vector<std::uint8_t> sealed(kSivTagSize + plaintext.size());
    int written = 0;
    int finalWritten = 0;
    if (!AddComponents(context.get(), associatedData, nonce) ||
        EVP_EncryptUpdate(context.get(), sealed.data() + kSivTagSize, &written, plaintext.data(),
                          Length(plaintext)) != 1 ||
        EVP_EncryptFinal_ex(context.get(), nullptr, &finalWritten) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kSivTagSize),
                            sealed.data()) != 1) {
        throw std::runtime_error("AES-SIV-CMAC-256 sealing failed");
    }
    return sealed;
}

std::optional<std::vector<std::uint8_t>> SivOpen(const TSivKey& key,
                                                 std::span<const std::uint8_t> nonce,
                                                 std::span<const std::uint8_t> associatedData,
                                                 std::span<const std::uint8_t> sealed) {
    if (sealed.size() <= kSivTagSize) {
        return std::nullopt;
    }
    const TContext context = Begin(key, false);
    std::array<std::uint8_t, kSivTagSize> tag{};
    std::copy_n(sealed.begin(), kSivTagSize, tag.begin());
    const std::span<const std::uint8_t> ciphertext = sealed.subspan(kSivTagSize);
    std::vector<std::uint8_t> plaintext(ciphertext.size());
    int written = 0;
    int finalWritten = 0;
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kSivTagSize),
                            tag.data()) != 1 ||
        !AddComponents(context.get(), associatedData, nonce) ||
        EVP_DecryptUpdate(context.get(), plaintext.data(), &written, ciphertext.data(),
                          Length(ciphertext)) != 1 ||
        EVP_DecryptFinal_ex(context.get(), nullptr, &finalWritten) != 1) {
        return std::nullopt;
    }
    return plaintext;
}

} // namespace quorvel
