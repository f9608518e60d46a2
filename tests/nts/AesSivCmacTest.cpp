#include "nts/AesSivCmac.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <numeric>
#include <string>

namespace quorvel {
namespace {

std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::vector<std::uint8_t> Counting(std::size_t size, std::uint8_t first) {
    std::vector<std::uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TSivKey CountingKey() {
    TSivKey key{};
    std::iota(key.begin(), key.end(), std::uint8_t{0});
    return key;
}

// Sealed by an independent AES-SIV (RFC 5297) with the associated data and
// the nonce as two components, in that order.
struct TVector {
    std::string plaintext;
    std::string sealedHex;
};

class AesSivCmacVectorTest : public testing::TestWithParam<TVector> {};

TEST_P(AesSivCmacVectorTest, SealsAsRfc5297AndOpensAgain) {
    const std::vector<std::uint8_t> ad = Counting(48, 0);
    const std::vector<std::uint8_t> nonce = Counting(16, 100);
    const std::vector<std::uint8_t> plaintext(GetParam().plaintext.begin(),
                                              GetParam().plaintext.end());
    const std::vector<std::uint8_t> sealed = SivSeal(CountingKey(), nonce, ad, plaintext);
    EXPECT_EQ(sealed, FromHex(GetParam().sealedHex));
    EXPECT_EQ(SivOpen(CountingKey(), nonce, ad, sealed), plaintext);
}

INSTANTIATE_TEST_SUITE_P(
    IndependentVectors, AesSivCmacVectorTest,
    testing::Values(TVector{"hello NTS", "36e2c8db69ed5081ae64190f40ada9a81903a2eaafca10d8b5"},
                    // Longer than a block: the final block's xor, not its padding.
                    TVector{"0123456789abcdef-", "098735b84dc8fa322b834fefa54b9420"
                                                 "56b3696d899b0da10eac9d003ea7ba4d21"}));

// NTS's requests authenticate their fields with an empty plaintext: the tag
// alone, which an independent AES-SIV makes over this case too.
TEST(AesSivCmacTest, AnEmptyPlaintextGivesTheTagAloneAndOpensToNothing) {
    const std::vector<std::uint8_t> nonce = Counting(16, 100);
    const std::vector<std::uint8_t> tag = FromHex("8b32b42ca38fcd8b70bbd37a0dc8d164");
    EXPECT_EQ(SivSeal(CountingKey(), nonce, Counting(48, 0), {}), tag);
    const std::optional<std::vector<std::uint8_t>> opened =
        SivOpen(CountingKey(), nonce, Counting(48, 0), tag);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->empty());
    std::vector<std::uint8_t> otherTag = tag;
    otherTag[15] ^= 0x01;
    EXPECT_FALSE(SivOpen(CountingKey(), nonce, Counting(48, 0), otherTag));
}

// RFC 5297's own examples have one header and no nonce (A.1), or two
// headers and a nonce (A.2); NTS has exactly one of each, which they cannot
// show. So every non-empty case is checked against OpenSSL's AES-SIV as
// well, whose S2V takes any number of components.
std::vector<std::uint8_t> OpenSslSeal(const TSivKey& key, std::span<const std::uint8_t> nonce,
                                      std::span<const std::uint8_t> ad,
                                      std::span<const std::uint8_t> plaintext) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-SIV", nullptr);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    std::vector<std::uint8_t> sealed(kSivTagSize + plaintext.size());
    int written = 0;
    // OpenSSL takes a null pointer for no component at all, not an empty one.
    const std::uint8_t none = 0;
    const std::uint8_t* const adBytes = ad.empty() ? &none : ad.data();
    const bool ok =
        cipher != nullptr && context != nullptr &&
        EVP_EncryptInit_ex2(context, cipher, key.data(), nullptr, nullptr) == 1 &&
        EVP_EncryptUpdate(context, nullptr, &written, adBytes, static_cast<int>(ad.size())) == 1 &&
        EVP_EncryptUpdate(context, nullptr, &written, nonce.data(),
                          static_cast<int>(nonce.size())) == 1 &&
        EVP_EncryptUpdate(context, sealed.data() + kSivTagSize, &written, plaintext.data(),
                          static_cast<int>(plaintext.size())) == 1 &&
        EVP_EncryptFinal_ex(context, nullptr, &written) == 1 &&
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kSivTagSize),
                            sealed.data()) == 1;
    EVP_CIPHER_CTX_free(context);
    EVP_CIPHER_free(cipher);
    return ok ? sealed : std::vector<std::uint8_t>{};
}

TEST(AesSivCmacTest, EveryNonEmptyCaseSealsAsOpenSslsAesSiv) {
    for (const std::size_t adSize : {0u, 1u, 16u, 48u, 300u}) {
        for (const std::size_t size : {1u, 15u, 16u, 17u, 100u, 1000u}) {
            const std::vector<std::uint8_t> ad = Counting(adSize, 3);
            const std::vector<std::uint8_t> nonce = Counting(16, 200);
            const std::vector<std::uint8_t> plaintext = Counting(size, 9);
            const std::vector<std::uint8_t> sealed = SivSeal(CountingKey(), nonce, ad, plaintext);
            EXPECT_EQ(sealed, OpenSslSeal(CountingKey(), nonce, ad, plaintext))
                << adSize << " " << size;
            EXPECT_EQ(SivOpen(CountingKey(), nonce, ad, sealed), plaintext);
        }
    }
}

TEST(AesSivCmacTest, AnyChangedByteOrAnotherKeyOpensNothing) {
    const std::vector<std::uint8_t> ad = Counting(48, 0);
    const std::vector<std::uint8_t> nonce = Counting(16, 100);
    const std::vector<std::uint8_t> plaintext = Counting(20, 7);
    const std::vector<std::uint8_t> sealed = SivSeal(CountingKey(), nonce, ad, plaintext);
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        std::vector<std::uint8_t> changed = sealed;
        changed[i] ^= 0x01;
        EXPECT_FALSE(SivOpen(CountingKey(), nonce, ad, changed)) << "byte " << i;
    }
    std::vector<std::uint8_t> otherAd = ad;
    otherAd[47] ^= 0x80;
    EXPECT_FALSE(SivOpen(CountingKey(), nonce, otherAd, sealed));
    std::vector<std::uint8_t> otherNonce = nonce;
    otherNonce[0] ^= 0x01;
    EXPECT_FALSE(SivOpen(CountingKey(), otherNonce, ad, sealed));
    TSivKey otherKey = CountingKey();
    otherKey[31] ^= 0x01;
    EXPECT_FALSE(SivOpen(otherKey, nonce, ad, sealed));
    EXPECT_FALSE(SivOpen(CountingKey(), nonce, ad, std::span(sealed).first(kSivTagSize - 1)));
    EXPECT_FALSE(SivOpen(CountingKey(), {}, ad, sealed));
}

} // namespace
} // namespace quorvel
