#include "nts/AesSivCmac.h"

#include <gtest/gtest.h>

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

// Where OpenSSL 3.0 would give no tag, nothing is sealed or taken.
TEST(AesSivCmacTest, AnEmptyPlaintextIsNeitherSealedNorTaken) {
    const std::vector<std::uint8_t> nonce = Counting(16, 100);
    EXPECT_THROW(SivSeal(CountingKey(), nonce, Counting(48, 0), {}), std::invalid_argument);
    // The tag an independent AES-SIV makes over this empty plaintext.
    EXPECT_FALSE(SivOpen(CountingKey(), nonce, Counting(48, 0),
                         FromHex("8b32b42ca38fcd8b70bbd37a0dc8d164")));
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
}

} // namespace
} // namespace quorvel
