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
                  result.response.ntpServer = namedServer_;
                  return result;
              },
              [this](std::span<std::uint8_t> bytes) {
                  for (std::uint8_t& b : bytes) {
                      b = static_cast<std::uint8_t>(++random_);
                  }
              },
              [this](const std::string& name) -> TSystemResult<std::vector<TIPAddress>> {
                  lookups_.push_back(name);
                  if (!namedServerFound_) {
                      return std::vector<TIPAddress>{};
                  }
                  return std::vector<TIPAddress>{MakeIPv4Address(127, 0, 0, 1)};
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
    std::optional<std::string> namedServer_;
    bool namedServerFound_ = true;
    std::vector<std::string> lookups_;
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
            TAuthenticity::TagMismatch);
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
    EXPECT_EQ(session_.Check(firstReply), TAuthenticity::NoRequestWaiting);
    EXPECT_EQ(
        session_.Check(test::SealedReply(UniqueIdOf(second), ServerKey(), {TNtsCookie(16, 9)})),
        TAuthenticity::NoRequestWaiting);

    // The next query's requests are answered by their own replies only.
    session_.Prepare();
    const TBytes third = Request();
    const TBytes lateReply =
        test::SealedReply(UniqueIdOf(second), ServerKey(), {TNtsCookie(16, 9)});
    EXPECT_EQ(session_.Check(lateReply), TAuthenticity::OtherRequest);
    EXPECT_EQ(
        session_.Check(test::SealedReply(UniqueIdOf(third), ServerKey(), {TNtsCookie(16, 9)})),
        TAuthenticity::Authentic);
}

// RFC 8915 section 5.7: a NAK comes unauthenticated, so it is acted on only
// when no reply that verifies comes in the same query.
TEST_F(NtsSessionTest, ARefusedCookieWithNoGenuineReplyMakesTheNextQueryExchangeAgain) {
    session_.Prepare();
    const TBytes request = Request();
    EXPECT_EQ(session_.Check(test::CookieRefusal(UniqueIdOf(request))),
              TAuthenticity::CookieRefused);
    EXPECT_EQ(session_.CookiesLeft(), kNtsMaxCookies - 1);
    session_.Prepare();
    EXPECT_EQ(exchanges_, 2);
    EXPECT_EQ(session_.CookiesLeft(), kNtsMaxCookies);
}

TEST_F(NtsSessionTest, AForgedRefusalAheadOfTheGenuineReplyChangesNothing) {
    session_.Prepare();
    const TBytes request = Request();
    EXPECT_EQ(session_.Check(test::CookieRefusal(UniqueIdOf(request))),
              TAuthenticity::CookieRefused);
    EXPECT_EQ(
        session_.Check(test::SealedReply(UniqueIdOf(request), ServerKey(), {TNtsCookie(16, 9)})),
        TAuthenticity::Authentic);
    session_.Prepare();
    EXPECT_EQ(exchanges_, 1);
    EXPECT_EQ(session_.CookiesLeft(), kNtsMaxCookies);
}

TEST_F(NtsSessionTest, ANamedNtpServerThatCannotBeFoundEndsTheKeysAndSaysWhose) {
    namedServer_ = "ntp.nts.test";
    namedServerFound_ = false;
    try {
        session_.Prepare();
        FAIL() << "no error";
    } catch (const ENtsError& error) {
        EXPECT_EQ(error.Failure().reason, TNtsFailureReason::NtpServerNotFound);
        EXPECT_EQ(error.Failure().ntpServer, "ntp.nts.test");
        EXPECT_EQ(error.Failure().host, "nts.test");
    }
    EXPECT_EQ(lookups_, std::vector<std::string>{"ntp.nts.test"});
    EXPECT_EQ(session_.CookiesLeft(), 0u);
    EXPECT_THROW(session_.Seal(TNtpMessage{}), std::logic_error);
    // The next query does not keep the name: it asks the key exchange again.
    namedServerFound_ = true;
    EXPECT_EQ(session_.Prepare().host, "ntp.nts.test");
    EXPECT_EQ(exchanges_, 2);
}

TEST_F(NtsSessionTest, AnNtpServerThatCannotBeReachedEndsTheKeysAfterItsQuery) {
    namedServer_ = "ntp.nts.test";
    session_.Prepare();
    Request();
    session_.Unreachable();
    // This time the key exchange leaves the NTP server its own.
    namedServer_.reset();
    EXPECT_EQ(session_.Prepare().host, "nts.test");
    EXPECT_EQ(exchanges_, 2);
    // A query that reached the server but heard nothing keeps the keys:
    // the cookies left say when a new exchange is due.
    Request();
    session_.Prepare();
    Request();
    session_.Prepare();
    EXPECT_EQ(exchanges_, 2);
    EXPECT_EQ(session_.CookiesLeft(), kNtsMaxCookies - 2);
}

TEST_F(NtsSessionTest, AFailedExchangeLeavesNothingToSealWith) {
    TNtsSession failing(
        "nts.test",
        []() -> TNtsKeyExchangeResult {
            throw ENtsError(TNtsFailure{TNtsFailureReason::ClosedEarly, "nts.test", {}, 0, {}});
        },
        [](std::span<std::uint8_t>) {},
        [](const std::string&) { return std::vector<TIPAddress>{}; });
    EXPECT_THROW(failing.Prepare(), ENtsError);
    EXPECT_THROW(failing.Seal(TNtpMessage{}), std::logic_error);
    EXPECT_EQ(failing.Check(TBytes(100, 0)), TAuthenticity::NoRequestWaiting);
}

} // namespace
} // namespace quorvel
