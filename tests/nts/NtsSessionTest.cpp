#include "nts/NtsSession.h"
#include "nts/NtsError.h"
#include "tests/nts/NtsServerReply.h"

#include <gtest/gtest.h>

#include <numeric>

namespace quorvel {
namespace {

using TBytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kNegotiatedPort = 10'123;
const TIPAddress kReached = MakeIPv4Address(192, 0, 2, 44);
const TIPAddress kOther = MakeIPv4Address(192, 0, 2, 45);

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
                      result.response.cookies.push_back(TNtsCookie(cookieSize_, i));
                  }
                  result.response.ntpPort = kNegotiatedPort;
                  result.response.ntpServer = namedServer_;
                  result.reached = kReached;
                  return TNtsKeyExchangeOutcome(std::move(result));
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
    TBytes Request() { return session_.Seal(TNtpMessage{}).value(); }
    TNtpTarget Prepare() {
        TAuthenticationTarget prepared = session_.Prepare();
        if (const auto* failure = std::get_if<TAuthenticationFailure>(&prepared)) {
            ADD_FAILURE() << failure->text;
            return {};
        }
        return std::get<TNtpTarget>(prepared);
    }
    TAuthenticity Answer(const TBytes& request, const TIPAddress& from = kReached) {
        return session_.Check(
            test::SealedReply(UniqueIdOf(request), ServerKey(), {TNtsCookie(cookieSize_, 9)}),
            from);
    }
    // One query that heard nothing, and what the session made of it.
    std::optional<TAuthenticationFailure> LostQuery() {
        Prepare();
        Request();
        return session_.Unanswered(true);
    }

    std::size_t cookieSize_ = 16;
    int exchanges_ = 0;
    unsigned random_ = 0;
    std::optional<std::string> namedServer_;
    bool namedServerFound_ = true;
    std::vector<std::string> lookups_;
    TNtsSession session_;
};

TEST_F(NtsSessionTest, AKeyExchangeComesFirstAndNamesWhereRequestsGo) {
    const TNtpTarget target = Prepare();
    EXPECT_EQ(target.host, "nts.test");
    EXPECT_EQ(target.port, kNegotiatedPort);
    EXPECT_EQ(session_.CookiesLeft(), kNtsMaxCookies);
    Prepare();
    EXPECT_EQ(exchanges_, 1);
}

TEST_F(NtsSessionTest, RepliesBringCookiesBackSoNoNewExchangeIsNeeded) {
    for (int query = 0; query < 20; ++query) {
        Prepare();
        const TBytes request = Request();
        EXPECT_EQ(session_.CookiesLeft(), kNtsMaxCookies - 1);
        const TBytes reply =
            test::SealedReply(UniqueIdOf(request), ServerKey(), {TNtsCookie(16, 9)});
        ASSERT_EQ(session_.Check(reply, kReached), TAuthenticity::Authentic) << query;
        EXPECT_EQ(session_.CookiesLeft(), kNtsMaxCookies);
    }
    EXPECT_EQ(exchanges_, 1);
}

TEST_F(NtsSessionTest, WhenTheCookiesRunOutANewExchangeFollows) {
    // Replies that never come, or never verify: each request spends a cookie.
    for (std::size_t query = 0; query < kNtsMaxCookies; ++query) {
        Prepare();
        const TBytes request = Request();
        // Placeholders ask for every cookie spent so far, and one at least.
        const std::size_t placeholders = std::max<std::size_t>(query, 1);
        EXPECT_EQ(request.size(), 48 + 36 + 20 + 40 + 20 * placeholders) << query;
        EXPECT_EQ(
            session_.Check(test::SealedReply(UniqueIdOf(request), TSivKey{}, {TNtsCookie(16, 9)}),
                           kReached),
            TAuthenticity::TagMismatch);
    }
    EXPECT_EQ(session_.CookiesLeft(), 0u);
    // Nothing left to seal with is no error: the next query gets new keys.
    EXPECT_EQ(session_.Seal(TNtpMessage{}), std::nullopt);
    EXPECT_EQ(exchanges_, 1);
    Prepare();
    EXPECT_EQ(exchanges_, 2);
    EXPECT_EQ(session_.CookiesLeft(), kNtsMaxCookies);
}

TEST_F(NtsSessionTest, AReplyCountsOnceAndOnlyWithinItsQuery) {
    // A query that tried two of the server's addresses takes the answer to either.
    Prepare();
    const TBytes first = Request();
    const TBytes second = Request();
    const TBytes firstReply =
        test::SealedReply(UniqueIdOf(first), ServerKey(), {TNtsCookie(16, 9)});
    EXPECT_EQ(session_.Check(firstReply, kReached), TAuthenticity::Authentic);
    // Once answered, neither request is answered again.
    EXPECT_EQ(session_.Check(firstReply, kReached), TAuthenticity::NoRequestWaiting);
    EXPECT_EQ(
        session_.Check(test::SealedReply(UniqueIdOf(second), ServerKey(), {TNtsCookie(16, 9)}),
                       kReached),
        TAuthenticity::NoRequestWaiting);

    // The next query's requests are answered by their own replies only.
    Prepare();
    const TBytes third = Request();
    const TBytes lateReply =
        test::SealedReply(UniqueIdOf(second), ServerKey(), {TNtsCookie(16, 9)});
    EXPECT_EQ(session_.Check(lateReply, kReached), TAuthenticity::OtherRequest);
    EXPECT_EQ(session_.Check(test::SealedReply(UniqueIdOf(third), ServerKey(), {TNtsCookie(16, 9)}),
                             kReached),
              TAuthenticity::Authentic);
}

// RFC 8915 section 5.7: a NAK comes unauthenticated, so it is acted on only
// when no reply that verifies comes in the same query; then it is told as
// what it is, and the next query makes a new key exchange.
TEST_F(NtsSessionTest, ARefusedCookieWithNoGenuineReplyIsToldAndMakesANewExchange) {
    Prepare();
    const TBytes request = Request();
    EXPECT_EQ(session_.Check(test::CookieRefusal(UniqueIdOf(request)), kReached),
              TAuthenticity::CookieRefused);
    const std::optional<TAuthenticationFailure> why = session_.Unanswered(true);
    ASSERT_TRUE(why);
    EXPECT_EQ(why->problem, TAuthenticationProblem::CookiesRefused);
    EXPECT_EQ(why->text, "nts.test no longer accepts our NTS cookies (NAK): the next query makes "
                         "a new key exchange");
    Prepare();
    EXPECT_EQ(exchanges_, 2);
    EXPECT_EQ(session_.CookiesLeft(), kNtsMaxCookies);
}

TEST_F(NtsSessionTest, AForgedRefusalAheadOfTheGenuineReplyChangesNothing) {
    Prepare();
    const TBytes request = Request();
    EXPECT_EQ(session_.Check(test::CookieRefusal(UniqueIdOf(request)), kReached),
              TAuthenticity::CookieRefused);
    EXPECT_EQ(Answer(request), TAuthenticity::Authentic);
    Prepare();
    EXPECT_EQ(exchanges_, 1);
    EXPECT_EQ(session_.CookiesLeft(), kNtsMaxCookies);
}

// A server that took new keys drops the old cookies without a word: after
// two queries in a row without a reply, the third makes a new key exchange.
TEST_F(NtsSessionTest, CookiesThatGoUnansweredAreVoidAfterTwoQueries) {
    Prepare();
    ASSERT_EQ(Answer(Request()), TAuthenticity::Authentic);
    EXPECT_EQ(LostQuery(), std::nullopt);
    const std::optional<TAuthenticationFailure> why = LostQuery();
    ASSERT_TRUE(why);
    EXPECT_EQ(why->problem, TAuthenticationProblem::CookiesUnanswered);
    EXPECT_EQ(why->text, "no reply that verified to 2 queries in a row from nts.test: the next "
                         "query makes a new key exchange");
    EXPECT_EQ(exchanges_, 1);
    Prepare();
    EXPECT_EQ(exchanges_, 2);
    ASSERT_EQ(Answer(Request()), TAuthenticity::Authentic);
    // Answered again: the count starts anew.
    EXPECT_EQ(LostQuery(), std::nullopt);
    EXPECT_EQ(exchanges_, 2);
}

// An NTP server that never answers, with old keys or new, is said to be
// silent, and the key exchanges for it come further apart each time.
TEST_F(NtsSessionTest, ANamedNtpServerThatStaysSilentIsToldAndBackedOffFrom) {
    namedServer_ = "ntp.nts.test";
    std::vector<std::optional<TAuthenticationProblem>> problems;
    for (int query = 0; query < 10; ++query) {
        const std::optional<TAuthenticationFailure> why = LostQuery();
        problems.push_back(why ? std::optional(why->problem) : std::nullopt);
        if (why && why->problem == TAuthenticationProblem::NtpServerSilent) {
            EXPECT_EQ(why->text, "the NTP server ntp.nts.test that nts.test named does not "
                                 "answer, with new keys either");
        }
    }
    using P = TAuthenticationProblem;
    const std::vector<std::optional<P>> expected = {
        std::nullopt, P::CookiesUnanswered, P::NtpServerSilent, std::nullopt, std::nullopt,
        std::nullopt, P::CookiesUnanswered, P::NtpServerSilent, std::nullopt, std::nullopt};
    EXPECT_EQ(problems, expected);
    // The first exchange, the one after two lost queries and the one after four.
    EXPECT_EQ(exchanges_, 3);
}

TEST_F(NtsSessionTest, TheAddressThatAnsweredIsTheOneToAsk) {
    // The key exchange's own server: the address it reached.
    EXPECT_EQ(Prepare().answered, kReached);
    ASSERT_EQ(Answer(Request(), kOther), TAuthenticity::Authentic);
    EXPECT_EQ(Prepare().answered, kOther);
}

TEST_F(NtsSessionTest, ANamedNtpServerHasNoAddressToAskFirstUntilOneAnswers) {
    namedServer_ = "ntp.nts.test";
    EXPECT_EQ(Prepare().answered, std::nullopt);
    ASSERT_EQ(Answer(Request(), kOther), TAuthenticity::Authentic);
    EXPECT_EQ(Prepare().answered, kOther);
}

// A reply holds a cookie for each placeholder and one for the cookie spent.
TEST_F(NtsSessionTest, TheReplyLimitHoldsACookieOfTheLongestSizeForEachPlaceholder) {
    cookieSize_ = 1'000;
    Prepare();
    for (int i = 0; i < 7; ++i) {
        Request();
    }
    // The last request has seven placeholders.
    EXPECT_GE(session_.ReplyLimit(), 48u + 36u + 40u + 8u * 1'004u);
    const TBytes last = Request();
    EXPECT_GE(session_.ReplyLimit(), last.size() + 1'004u);
}

TEST_F(NtsSessionTest, ANamedNtpServerThatCannotBeFoundEndsTheKeysAndSaysWhose) {
    namedServer_ = "ntp.nts.test";
    namedServerFound_ = false;
    const TAuthenticationTarget prepared = session_.Prepare();
    const auto* failure = std::get_if<TAuthenticationFailure>(&prepared);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->problem, TAuthenticationProblem::NtpServerNotFound);
    EXPECT_EQ(failure->text,
              "the NTP server ntp.nts.test named by the key exchange of nts.test could not be "
              "found");
    EXPECT_EQ(lookups_, std::vector<std::string>{"ntp.nts.test"});
    EXPECT_EQ(session_.CookiesLeft(), 0u);
    EXPECT_EQ(session_.Seal(TNtpMessage{}), std::nullopt);
    // The next query does not keep the name: it asks the key exchange again.
    namedServerFound_ = true;
    EXPECT_EQ(Prepare().host, "ntp.nts.test");
    EXPECT_EQ(exchanges_, 2);
}

TEST_F(NtsSessionTest, AnNtpServerThatCannotBeReachedEndsTheKeysAfterItsQuery) {
    namedServer_ = "ntp.nts.test";
    Prepare();
    Request();
    EXPECT_EQ(session_.Unanswered(false), std::nullopt);
    // This time the key exchange leaves the NTP server its own.
    namedServer_.reset();
    EXPECT_EQ(Prepare().host, "nts.test");
    EXPECT_EQ(exchanges_, 2);
}

TEST_F(NtsSessionTest, AFailedExchangeSaysWhyAndLeavesNothingToSealWith) {
    TNtsSession failing(
        "nts.test",
        []() -> TNtsKeyExchangeOutcome {
            return TNtsFailure{TNtsFailureReason::ClosedEarly, "nts.test", {}, 0, {}};
        },
        [](std::span<std::uint8_t>) {},
        [](const std::string&) { return std::vector<TIPAddress>{}; });
    const TAuthenticationTarget prepared = failing.Prepare();
    EXPECT_EQ(std::get<TAuthenticationFailure>(prepared),
              (TAuthenticationFailure{TAuthenticationProblem::KeyExchangeFailed,
                                      "NTS key exchange with nts.test failed: the server closed "
                                      "the connection before its answer ended"}));
    EXPECT_EQ(failing.Seal(TNtpMessage{}), std::nullopt);
    EXPECT_EQ(failing.Check(TBytes(100, 0), kReached), TAuthenticity::NoRequestWaiting);
}

} // namespace
} // namespace quorvel
