#include "nts/NtsSession.h"
#include "nts/NtsError.h"
#include "tests/nts/NtsServerReply.h"

#include <gtest/gtest.h>

#include <numeric>

namespace quorvel {
namespace {

using TBytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kNegotiatedPort = 10'123;

// Key exchanges that count themselves and hand out numbered cookies; the
// random bytes count up, so each request's identifier is told apart.
class NtsSessionTest : public testing::Test {
protected:
    NtsSessionTest()
        : session_(
              "nts.test",
              [this] {
                  ++exchanges_;
                  TNtsKeyExchangeResult result;
                  result.keys.clientToServer.fill(static_cast<std::uint8_t>(exchanges_));
                  result.keys.serverToClient.fill(static_cast<std::uint8_t>(0x80 + exchanges_));
                  for (std::uint8_t i = 0; i < kNtsMaxCookies; ++i) {
                      result.response.cookies.push_back(TNtsCookie(16, i));
                  }
                  result.response.ntpPort = kNegotiatedPort;
                  return result;
              },
              [this](std::span<std::uint8_t> bytes) {
                  for (std::uint8_t& b : bytes) {
                      b = static_cast<std::uint8_t>(++random_);
                  }
              }) {}

    // The identifier the last request carries, where the request puts it.
    static TBytes UniqueIdOf(const TBytes& request) {
        return TBytes(request.begin() + 52, request.begin() + 52 + kNtsUniqueIdentifierSize);
    }
    TSivKey ServerKey() const {
        TSivKey key;
        key.fill(static_cast<std::uint8_t>(0x80 + exchanges_));
        return key;
    }
    TBytes Request() { return session_.Seal(TNtpMessage{}); }

    int exchanges_ = 0;
    unsigned random_ = 0;
    TNtsSession session_;
};

TEST_F(NtsSessionTest, AKeyExchangeComesFirstAndNamesWhereRequestsGo) {
    const TNtpTarget target = session_.Prepare();
    EXPECT_EQ(target.host, "nts.test");
    EXPECT_EQ(target.port, kNegotiatedPort);
    EXPECT_EQ(session_.CookiesLeft(), kNtsMaxCookies);
    session_.Prepare();
    EXPECT_EQ(exchanges_, 1);
}

TEST_F(NtsSessionTest, RepliesBringCookiesBackSoNoNewExchangeIsNeeded) {
    for (int query = 0; query < 20; ++query) {
        session_.Prepare();
        const TBytes request = Request();
        EXPECT_EQ(session_.CookiesLeft(), kNtsMaxCookies - 1);
        const TBytes reply =
            test::SealedReply(UniqueIdOf(request), ServerKey(), {TNtsCookie(16, 9)});
        ASSERT_EQ(session_.Check(reply), TAuthenticity::Authentic) << query;
        EXPECT_EQ(session_.CookiesLeft(), kNtsMaxCookies);
    }
    EXPECT_EQ(exchanges_, 1);
}

TEST_F(NtsSessionTest, WhenTheCookiesRunOutANewExchangeFollows) {
    // Replies that never come, or never verify: each request spends a cookie.
    for (std::size_t query = 0; query < kNtsMaxCookies; ++query) {
        session_.Prepare();
        const TBytes request = Request();
        // Placeholders ask for every cookie spent so far, and one at least.
        const std::size_t placeholders = std::max<std::size_t>(query, 1);
        EXPECT_EQ(request.size(), 48 + 36 + 20 + 40 + 20 * placeholders) << query;
        EXPECT_EQ(
            session_.Check(test::SealedReply(UniqueIdOf(request), TSivKey{}, {TNtsCookie(16, 9)})),
            TAuthenticity::NotAuthentic);
    }
    EXPECT_EQ(session_.CookiesLeft(), 0u);
    EXPECT_EQ(exchanges_, 1);
    session_.Prepare();
    EXPECT_EQ(exchanges_, 2);
    EXPECT_EQ(session_.CookiesLeft(), kNtsMaxCookies);
}

TEST_F(NtsSessionTest, AReplyCountsOnceAndOnlyWithinItsQuery) {
    // A query that tried two of the server's addresses takes the answer to either.
    session_.Prepare();
    const TBytes first = Request();
    const TBytes second = Request();
    const TBytes firstReply =
        test::SealedReply(UniqueIdOf(first), ServerKey(), {TNtsCookie(16, 9)});
    EXPECT_EQ(session_.Check(firstReply), TAuthenticity::Authentic);
    // Once answered, neither request is answered again.
    EXPECT_EQ(session_.Check(firstReply), TAuthenticity::NotAuthentic);
    EXPECT_EQ(
        session_.Check(test::SealedReply(UniqueIdOf(second), ServerKey(), {TNtsCookie(16, 9)})),
        TAuthenticity::NotAuthentic);

    // The next query's requests are answered by their own replies only.
    session_.Prepare();
    const TBytes third = Request();
    const TBytes lateReply =
        test::SealedReply(UniqueIdOf(second), ServerKey(), {TNtsCookie(16, 9)});
    EXPECT_EQ(session_.Check(lateReply), TAuthenticity::NotAuthentic);
    EXPECT_EQ(
        session_.Check(test::SealedReply(UniqueIdOf(third), ServerKey(), {TNtsCookie(16, 9)})),
        TAuthenticity::Authentic);
}

TEST_F(NtsSessionTest, ARefusedCookieEndsTheKeysAndTheNextQueryExchangesAgain) {
    session_.Prepare();
    const TBytes request = Request();
    EXPECT_EQ(session_.Check(test::CookieRefusal(UniqueIdOf(request))), TAuthenticity::Refused);
    EXPECT_EQ(session_.CookiesLeft(), 0u);
    session_.Prepare();
    EXPECT_EQ(exchanges_, 2);
}

TEST_F(NtsSessionTest, AFailedExchangeLeavesNothingToSealWith) {
    TNtsSession failing(
        "nts.test", []() -> TNtsKeyExchangeResult { throw ENtsError("no"); },
        [](std::span<std::uint8_t>) {});
    EXPECT_THROW(failing.Prepare(), ENtsError);
    EXPECT_THROW(failing.Seal(TNtpMessage{}), std::logic_error);
    EXPECT_EQ(failing.Check(TBytes(100, 0)), TAuthenticity::NotAuthentic);
}

} // namespace
} // namespace quorvel
