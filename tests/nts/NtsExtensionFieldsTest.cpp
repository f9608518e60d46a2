#include "nts/NtsExtensionFields.h"
#include "tests/nts/NtsServerReply.h"

#include <gtest/gtest.h>

#include <numeric>

namespace quorvel {
namespace {

using TBytes = std::vector<std::uint8_t>;

TSivKey Key(std::uint8_t first) {
    TSivKey key{};
    std::iota(key.begin(), key.end(), first);
    return key;
}

const TBytes kUid(kNtsUniqueIdentifierSize, 0xA1);
const TSivKey kC2S = Key(0);
const TSivKey kS2C = Key(100);

std::uint16_t Word(const TBytes& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

TEST(NtsExtensionFieldsTest, ARequestCarriesItsFieldsAndAnAuthenticatorOverThem) {
    TNtpMessage header{};
    header[0] = kNtpV4RequestByte0;
    const TNtsCookie cookie(98, 0xC0); // not a multiple of four: padded
    const TBytes nonce(kNtsNonceSize, 0x33);
    const TBytes request = BuildNtsRequest(header, {kUid, cookie, 2, kC2S, nonce});

    // Header, UID (4 + 32), cookie (4 + 100), then the authenticator: its
    // header, the two lengths, the nonce, the tag and two placeholders.
    const std::size_t cookieAt = 48 + 36;
    const std::size_t authAt = cookieAt + 104;
    const std::size_t sealedSize = 16 + 2 * 104;
    ASSERT_EQ(request.size(), authAt + 4 + 4 + 16 + sealedSize);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), request.begin()));
    EXPECT_EQ(Word(request, 48), kNtsUniqueIdentifierField);
    EXPECT_EQ(Word(request, 50), 36);
    EXPECT_TRUE(std::equal(kUid.begin(), kUid.end(), request.begin() + 52));
    EXPECT_EQ(Word(request, cookieAt), kNtsCookieField);
    EXPECT_EQ(Word(request, cookieAt + 2), 104);
    EXPECT_TRUE(std::equal(cookie.begin(), cookie.end(), request.begin() + cookieAt + 4));
    EXPECT_EQ(Word(request, authAt), kNtsAuthenticatorField);
    EXPECT_EQ(Word(request, authAt + 2), request.size() - authAt);
    EXPECT_EQ(Word(request, authAt + 4), 16);
    EXPECT_EQ(Word(request, authAt + 6), sealedSize);
    EXPECT_TRUE(std::equal(nonce.begin(), nonce.end(), request.begin() + authAt + 8));

    // What the server does with it: the tag verifies over all before it, and
    // the plaintext is the placeholders, each as long as the padded cookie.
    const TBytes sealed(request.begin() + authAt + 24, request.end());
    const std::optional<TBytes> plaintext =
        SivOpen(kC2S, nonce, std::span(request).first(authAt), sealed);
    ASSERT_TRUE(plaintext);
    ASSERT_EQ(plaintext->size(), 2 * 104u);
    for (const std::size_t at : {0u, 104u}) {
        EXPECT_EQ(Word(*plaintext, at), kNtsCookiePlaceholderField);
        EXPECT_EQ(Word(*plaintext, at + 2), 104);
        EXPECT_TRUE(std::all_of(plaintext->begin() + at + 4, plaintext->begin() + at + 104,
                                [](std::uint8_t b) { return b == 0; }));
    }
}

TEST(NtsExtensionFieldsTest, AnAuthenticReplyGivesItsCookies) {
    const std::vector<TNtsCookie> cookies = {TNtsCookie(64, 1), TNtsCookie(64, 2)};
    std::vector<TNtsCookie> got = {TNtsCookie(8, 9)};
    EXPECT_EQ(CheckNtsReply(test::SealedReply(kUid, kS2C, cookies), kUid, kS2C, got),
              TNtsReplyCheck::Authentic);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], cookies[0]);
    EXPECT_EQ(got[2], cookies[1]);
}

TEST(NtsExtensionFieldsTest, AnyFlippedBitMakesTheReplyUnusedAndKeepsTheCookies) {
    const TBytes reply = test::SealedReply(kUid, kS2C, {TNtsCookie(64, 1)});
    for (std::size_t i = 0; i < reply.size(); ++i) {
        for (const std::uint8_t bit : {0x01, 0x80}) {
            TBytes changed = reply;
            changed[i] ^= bit;
            std::vector<TNtsCookie> got;
            EXPECT_EQ(CheckNtsReply(changed, kUid, kS2C, got), TNtsReplyCheck::NotAuthentic)
                << "byte " << i << " bit " << int{bit};
            EXPECT_TRUE(got.empty());
        }
    }
}

TEST(NtsExtensionFieldsTest, ARepliesOfOtherRequestsKeysOrShapesAreNotAuthentic) {
    const TBytes reply = test::SealedReply(kUid, kS2C, {TNtsCookie(64, 1)});
    std::vector<TNtsCookie> got;
    const TBytes otherUid(kNtsUniqueIdentifierSize, 0xA2);
    EXPECT_EQ(CheckNtsReply(reply, otherUid, kS2C, got), TNtsReplyCheck::NotAuthentic);
    EXPECT_EQ(CheckNtsReply(reply, kUid, kC2S, got), TNtsReplyCheck::NotAuthentic);
    // Cut anywhere, or a plain reply of 48 bytes: nothing verifies.
    for (std::size_t size = 0; size < reply.size(); ++size) {
        EXPECT_EQ(CheckNtsReply(std::span(reply).first(size), kUid, kS2C, got),
                  TNtsReplyCheck::NotAuthentic)
            << size;
    }
    // The identifier alone, without the authenticator, from a server that gives a time.
    TBytes unsealed(reply.begin(), reply.begin() + 48 + 36);
    EXPECT_EQ(CheckNtsReply(unsealed, kUid, kS2C, got), TNtsReplyCheck::NotAuthentic);
    EXPECT_TRUE(got.empty());
}

TEST(NtsExtensionFieldsTest, TheServersRefusalOfTheCookieCountsOnlyUnderOurIdentifier) {
    std::vector<TNtsCookie> got;
    EXPECT_EQ(CheckNtsReply(test::CookieRefusal(kUid), kUid, kS2C, got),
              TNtsReplyCheck::CookieRefused);
    const TBytes otherUid(kNtsUniqueIdentifierSize, 0xA2);
    EXPECT_EQ(CheckNtsReply(test::CookieRefusal(otherUid), kUid, kS2C, got),
              TNtsReplyCheck::NotAuthentic);
    TBytes notAKiss = test::CookieRefusal(kUid);
    notAKiss[kNtpReferenceIdOffset] = 'X';
    EXPECT_EQ(CheckNtsReply(notAKiss, kUid, kS2C, got), TNtsReplyCheck::NotAuthentic);
}

} // namespace
} // namespace quorvel
