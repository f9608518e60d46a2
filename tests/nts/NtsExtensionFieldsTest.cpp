/*
 * Tests how NTS extension fields are built into an NTP request and how a server's reply is checked
 * against them. The request test walks its byte layout field by field. It then opens the
 * authenticator with the client-to-server key, as a server would. Replies come from test helpers
 * sealed with the server-to-client key. Each malformed or forged shape must map to its own
 * TAuthenticity reason. An authentic reply appends its cookies to the caller's list, and a
 * rejected one leaves that list untouched.
 */
#include "nts/NtsExtensionFields.h"
#include "tests/nts/NtsServerReply.h"

#include <gtest/gtest.h>

#include <numeric>

namespace quorvel {
namespace {

using TBytes = std::vector<std::uint8_t>;

// Ascending bytes from first: Key(100) is 100, 101, 102 and so on. This keeps the two directions'
// keys apart, so a reply sealed with the wrong key fails.
TSivKey Key(std::uint8_t first) {
    TSivKey key{};
    std::iota(key.begin(), key.end(), first);
    return key;
}

const TBytes kUid(kNtsUniqueIdentifierSize, 0xA1);
const TSivKey kC2S = Key(0);
const TSivKey kS2C = Key(100);

// Big-endian 16-bit value: bytes 0x00 0x68 read as 104.
std::uint16_t Word(const TBytes& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

TEST(NtsExtensionFieldsTest, ARequestCarriesItsFieldsAndAnAuthenticatorOverThem) {
    TNtpMessage header{};
    header[0] = kNtpV4RequestByte0;
    const TNtsCookie cookie(98, 0xC0); // not a multiple of four: padded
    const TBytes nonce(kNtsNonceSize, 0x33);
    // The 2 asks for two placeholders, as the layout checked below shows.
    const TBytes request = BuildNtsRequest(header, {kUid, cookie, 2, kC2S, nonce});

    // Header, UID (4 + 32), cookie (4 + 100), two placeholders in the clear
    // (4 + 100 each), then the authenticator: its header, the two lengths,
    // the nonce, and the tag, which encrypts nothing.
    const std::size_t cookieAt = 48 + 36;
    // The 98-byte cookie is padded to 100, so its field takes 4 + 100 = 104. Each placeholder has
    // the same length as the padded cookie.
    const std::size_t placeholdersAt = cookieAt + 104;
    const std::size_t authAt = placeholdersAt + 2 * 104;
    // Total is 48 + 36 + 104 + 208 + 40 = 436. The 40 is the authenticator: 4 header, 4 lengths,
    // 16 nonce, 16 tag.
    ASSERT_EQ(request.size(), authAt + 4 + 4 + 16 + 16);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), request.begin()));
    EXPECT_EQ(Word(request, 48), kNtsUniqueIdentifierField);
    EXPECT_EQ(Word(request, 50), 36);
    EXPECT_TRUE(std::equal(kUid.begin(), kUid.end(), request.begin() + 52));
    EXPECT_EQ(Word(request, cookieAt), kNtsCookieField);
    EXPECT_EQ(Word(request, cookieAt + 2), 104);
    // Only the 98 cookie bytes are compared; the two padding bytes are not checked here.
    EXPECT_TRUE(std::equal(cookie.begin(), cookie.end(), request.begin() + cookieAt + 4));
    for (const std::size_t at : {placeholdersAt, placeholdersAt + 104}) {
        EXPECT_EQ(Word(request, at), kNtsCookiePlaceholderField);
        EXPECT_EQ(Word(request, at + 2), 104);
        EXPECT_TRUE(std::all_of(request.begin() + static_cast<std::ptrdiff_t>(at) + 4,
                                request.begin() + static_cast<std::ptrdiff_t>(at) + 104,
                                [](std::uint8_t b) { return b == 0; }));
    }
    EXPECT_EQ(Word(request, authAt), kNtsAuthenticatorField);
    // The authenticator's length covers its own header and runs to the end of the request.
    EXPECT_EQ(Word(request, authAt + 2), request.size() - authAt);
    // The nonce length comes first, then the ciphertext length. The ciphertext is only the 16-byte
    // tag, because nothing is encrypted.
    EXPECT_EQ(Word(request, authAt + 4), 16);
    EXPECT_EQ(Word(request, authAt + 6), 16);
    EXPECT_TRUE(std::equal(nonce.begin(), nonce.end(), request.begin() + authAt + 8));

    // What the server does with it: the tag verifies over all before it, and
    // a changed placeholder makes it fail.
    const TBytes sealed(request.begin() + authAt + 24, request.end());
    // The associated data is every byte before the authenticator. So a change anywhere in the
    // header or earlier fields breaks the tag, as the flipped placeholder byte below shows.
    const std::optional<TBytes> plaintext =
        SivOpen(kC2S, nonce, std::span(request).first(authAt), sealed);
    ASSERT_TRUE(plaintext);
    EXPECT_TRUE(plaintext->empty());
    TBytes changed = request;
    changed[placeholdersAt + 50] ^= 1;
    EXPECT_FALSE(SivOpen(kC2S, nonce, std::span(changed).first(authAt), sealed));
}

TEST(NtsExtensionFieldsTest, AnAuthenticReplyGivesItsCookies) {
    const std::vector<TNtsCookie> cookies = {TNtsCookie(64, 1), TNtsCookie(64, 2)};
    std::vector<TNtsCookie> got = {TNtsCookie(8, 9)};
    // got starts with one cookie and ends with three, so reply cookies are appended after existing
    // ones, not swapped in.
    EXPECT_EQ(CheckNtsReply(test::SealedReply(kUid, kS2C, cookies), kUid, kS2C, got),
              TAuthenticity::Authentic);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], cookies[0]);
    EXPECT_EQ(got[2], cookies[1]);
}

TEST(NtsExtensionFieldsTest, AnyFlippedBitMakesTheReplyUnusedAndKeepsTheCookies) {
    const TBytes reply = test::SealedReply(kUid, kS2C, {TNtsCookie(64, 1)});
    // Both the lowest and the highest bit of every byte are flipped. Whatever reason is given, the
    // cookie list must stay empty.
    for (std::size_t i = 0; i < reply.size(); ++i) {
        for (const std::uint8_t bit : {0x01, 0x80}) {
            TBytes changed = reply;
            changed[i] ^= bit;
            std::vector<TNtsCookie> got;
            EXPECT_NE(CheckNtsReply(changed, kUid, kS2C, got), TAuthenticity::Authentic)
                << "byte " << i << " bit " << int{bit};
            EXPECT_TRUE(got.empty());
        }
    }
}

// A field's header at offset: its type and its length.
void SetField(TBytes& bytes, std::size_t offset, std::uint16_t type, std::uint16_t length) {
    // Writes only the 4-byte header, big-endian, and leaves the body as it was.
    bytes[offset] = static_cast<std::uint8_t>(type >> 8);
    bytes[offset + 1] = static_cast<std::uint8_t>(type);
    bytes[offset + 2] = static_cast<std::uint8_t>(length >> 8);
    bytes[offset + 3] = static_cast<std::uint8_t>(length);
}

struct TRejection {
    const char* name;
    TBytes reply;
    TAuthenticity reason;
};

class NtsReplyRejectionTest : public testing::TestWithParam<TRejection> {};

// Also requires each reason to have non-empty text.
TEST_P(NtsReplyRejectionTest, NamesWhyTheReplyIsNotTaken) {
    std::vector<TNtsCookie> got;
    EXPECT_EQ(CheckNtsReply(GetParam().reply, kUid, kS2C, got), GetParam().reason);
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(AuthenticityText(GetParam().reason).empty());
}

// Replies of the shapes a faulty or forging server sends, each rejected for
// its own reason. The sealed reply is: header (48), identifier (4 + 32),
// authenticator (4 + 4 + 16 nonce + 16 tag + the cookies).
TBytes Sealed() {
    // One 64-byte cookie is sealed inside the authenticator, so the reply runs past kAuthAt + 40.
    return test::SealedReply(kUid, kS2C, {TNtsCookie(64, 1)});
}
// A prefix of the sealed reply, used to drop whole fields or cut one short.
TBytes SealedFirst(std::size_t size) {
    const TBytes sealed = Sealed();
    return TBytes(sealed.begin(), sealed.begin() + static_cast<std::ptrdiff_t>(size));
}
// 84: the header plus the identifier field, which is where the authenticator starts.
constexpr std::size_t kAuthAt = 48 + 36;

// A 47-byte reply is shorter than the header. Cutting the last 4 bytes leaves the authenticator's
// length running past the end. A 48-byte header alone has no identifier at all. A prefix of 84
// bytes keeps the identifier but drops the authenticator.
INSTANTIATE_TEST_SUITE_P(
    Replies, NtsReplyRejectionTest,
    testing::Values(
        TRejection{"ShorterThanAHeader", TBytes(47, 0x24), TAuthenticity::TooShort},
        TRejection{"FieldCutShort", SealedFirst(Sealed().size() - 4),
                   TAuthenticity::FieldsMalformed},
        TRejection{"FieldLengthNotAWordMultiple",
                   [] {
                       TBytes r = Sealed();
                       // A length of 35 is not a multiple of four, so the identifier field is
                       // rejected for its shape, not for its content.
                       SetField(r, 48, kNtsUniqueIdentifierField, 35);
                       return r;
                   }(),
                   TAuthenticity::FieldsMalformed},
        TRejection{"OtherIdentifier", test::SealedReply(TBytes(32, 0xA2), kS2C, {}),
                   TAuthenticity::OtherRequest},
        TRejection{"NoIdentifier", TBytes(48, 0x24), TAuthenticity::OtherRequest},
        TRejection{"NoAuthenticator", SealedFirst(kAuthAt), TAuthenticity::NoAuthenticator},
        TRejection{"NonceLongerThanTheField",
                   [] {
                       TBytes r = Sealed();
                       // The nonce length's high byte becomes 0x7F, giving at least 0x7F00 bytes,
                       // far more than the field holds.
                       r[kAuthAt + 4] = 0x7F;
                       return r;
                   }(),
                   TAuthenticity::AuthenticatorMalformed},
        TRejection{"TagFlipped",
                   [] {
                       TBytes r = Sealed();
                       // Offset 24 from the authenticator's start is the first tag byte: 4 header
                       // + 4 lengths + 16 nonce.
                       r[kAuthAt + 24] ^= 1;
                       return r;
                   }(),
                   TAuthenticity::TagMismatch},
        TRejection{"OtherKey", test::SealedReply(kUid, kC2S, {TNtsCookie(64, 1)}),
                   TAuthenticity::TagMismatch},
        TRejection{"EncryptedFieldCutShort", test::SealedReply(kUid, kS2C, {}, 2, {0x02, 0x04}),
                   TAuthenticity::EncryptedFieldsMalformed}),
    [](const testing::TestParamInfo<TRejection>& param) { return param.param.name; });

// A refusal counts only when it echoes our identifier; under another identifier it is
// OtherRequest. Overwriting the reference ID makes it an ordinary reply with no authenticator.
TEST(NtsExtensionFieldsTest, TheServersRefusalOfTheCookieCountsOnlyUnderOurIdentifier) {
    std::vector<TNtsCookie> got;
    EXPECT_EQ(CheckNtsReply(test::CookieRefusal(kUid), kUid, kS2C, got),
              TAuthenticity::CookieRefused);
    const TBytes otherUid(kNtsUniqueIdentifierSize, 0xA2);
    EXPECT_EQ(CheckNtsReply(test::CookieRefusal(otherUid), kUid, kS2C, got),
              TAuthenticity::OtherRequest);
    TBytes notAKiss = test::CookieRefusal(kUid);
    notAKiss[kNtpReferenceIdOffset] = 'X';
    EXPECT_EQ(CheckNtsReply(notAKiss, kUid, kS2C, got), TAuthenticity::NoAuthenticator);
}

} // namespace
} // namespace quorvel
