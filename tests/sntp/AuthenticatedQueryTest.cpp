#include "net/IdException.h"
#include "sntp/IdSNTP.h"
#include "tests/sntp/NtpTestTime.h"
#include "tests/support/FakeNtpServer.h"
#include "tests/support/Fakes.h"
#include "tests/support/SystemSockets.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

namespace quorvel {
namespace {

using test::kLoopback;
using test::MakeReply;
using test::TFakeNtpServer;
using test::TReceivedRequest;
using test::TReplyContent;

constexpr int kZoneMinutes = 60;
constexpr int kAnswerWaitMs = 5'000;
const std::vector<std::uint8_t> kSeal = {'S', 'E', 'A', 'L', 'E', 'D', '!', '!'};
// A true exchange: sent at T1, received and answered at T2 and T3, back at T4.
const test::TLocalTime kT1{{2024, 3, 10}, 10, 0, 0, 0};
const test::TLocalTime kT2{{2024, 3, 10}, 10, 0, 5, 10};
const test::TLocalTime kT3{{2024, 3, 10}, 10, 0, 5, 20};
const test::TLocalTime kT4{{2024, 3, 10}, 10, 0, 0, 100};

TReplyContent TrueReply() {
    TReplyContent content;
    content.receive = test::NtpTimestampAt(kT2, kZoneMinutes);
    content.transmit = test::NtpTimestampAt(kT3, kZoneMinutes);
    return content;
}

// An authenticator that says what it is told: where to send, and a verdict
// for each reply in turn.
class TScriptedAuthenticator final : public INtpAuthenticator {
public:
    TAuthenticationTarget Prepare() override {
        if (failure) {
            return *failure;
        }
        return target;
    }
    std::optional<std::vector<std::uint8_t>>
    Seal(std::span<const std::uint8_t, kNtpMessageSize> header) override {
        if (seals == 0) {
            return std::nullopt;
        }
        --seals;
        std::vector<std::uint8_t> request(header.size() + kSeal.size());
        std::copy(header.begin(), header.end(), request.begin());
        std::copy(kSeal.begin(), kSeal.end(), request.begin() + kNtpMessageSize);
        return request;
    }
    std::size_t ReplyLimit() const override { return replyLimit; }
    TAuthenticity Check(std::span<const std::uint8_t> datagram, const TIPAddress&) override {
        const std::lock_guard lock(mutex);
        checkedSizes.push_back(datagram.size());
        const TAuthenticity verdict =
            verdicts.empty() ? TAuthenticity::TagMismatch : verdicts.front();
        if (!verdicts.empty()) {
            verdicts.pop_front();
        }
        return verdict;
    }
    std::optional<TAuthenticationFailure> Unanswered(bool sent) override {
        unanswered.push_back(sent);
        return whenUnanswered;
    }
    std::string VerifiedName() const override { return "nts.test"; }

    TNtpTarget target;
    std::optional<TAuthenticationFailure> failure;
    int seals = 100;
    std::size_t replyLimit = 2'000;
    std::optional<TAuthenticationFailure> whenUnanswered;
    std::vector<bool> unanswered;
    std::mutex mutex;
    std::deque<TAuthenticity> verdicts;
    std::vector<std::size_t> checkedSizes;
};

class AuthenticatedQueryTest : public ::testing::Test {
protected:
    AuthenticatedQueryTest() {
        resolver.Add("nts.test", kLoopback);
        resolver.Add("ntp.nts.test", kLoopback);
        // The key exchange names the server and port: the client's own port is never used.
        authenticator->target = {"ntp.nts.test", server.Port(), std::nullopt};
        sntp.SetHost("nts.test");
        sntp.SetPort(9);
        sntp.SetReceiveTimeout(kAnswerWaitMs);
        sntp.SetAuthenticator(authenticator);
    }

    // Answers each request count times with content.
    void Answer(int count, TReplyContent content = TrueReply()) {
        server.Serve([count, content](const TReceivedRequest& request, TFakeNtpServer& s) {
            for (int i = 0; i < count; ++i) {
                s.Send(MakeReply(request.Transmit(), content), request.clientPort);
            }
        });
    }

    test::TFixedTimeZone zone{kZoneMinutes};
    test::TScriptedClock clock{{kT1.Value(), kT4.Value()}};
    test::TFakeResolver resolver;
    TSteadyMonotonicClock steadyClock;
    TFakeNtpServer server;
    std::shared_ptr<TScriptedAuthenticator> authenticator =
        std::make_shared<TScriptedAuthenticator>();
    TIdSNTP sntp{clock, zone, resolver, test::SystemDatagramSocket(), steadyClock};
};

TEST_F(AuthenticatedQueryTest, ASealedNtpv4RequestGoesWhereTheKeyExchangeSaid) {
    authenticator->verdicts = {TAuthenticity::Authentic};
    Answer(1);
    const TQueryOutcome result = sntp.Ask();
    EXPECT_TRUE(result.ServerTime());
    // The reply handed on says who vouched for it.
    EXPECT_EQ(result.reply->authenticatedBy, "nts.test");
    const std::vector<TReceivedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(requests[0].bytes.size(), kNtpMessageSize + kSeal.size());
    EXPECT_EQ(requests[0].bytes[0], 0x23); // version 4, client
    EXPECT_TRUE(std::equal(kSeal.begin(), kSeal.end(), requests[0].bytes.begin() + 48));
}

TEST_F(AuthenticatedQueryTest, AReplyThatDoesNotVerifyIsPassedOverForOneThatDoes) {
    authenticator->verdicts = {TAuthenticity::TagMismatch, TAuthenticity::Authentic};
    Answer(2);
    const TQueryOutcome result = sntp.Ask();
    ASSERT_TRUE(result.ServerTime());
    EXPECT_EQ(result.reply->authenticatedBy, "nts.test");
    EXPECT_EQ(result.rejected.Of(TReplyRejection::NotAuthentic), 1u);
}

TEST_F(AuthenticatedQueryTest, OnlyReplyThatDoesNotVerifyGivesNoTimeAndChangesNothing) {
    sntp.SetReceiveTimeout(200);
    Answer(1);
    const TQueryOutcome result = sntp.Ask();
    EXPECT_EQ(result.reply, std::nullopt);
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(result.rejected.Of(TAuthenticity::TagMismatch), 1u);
    // What the authenticator makes of a query without time is the query's.
    EXPECT_EQ(authenticator->unanswered, std::vector<bool>{true});
}

// A NAK comes unauthenticated: one forged ahead of the genuine reply must
// not cost the time, and alone it is no answer either.
TEST_F(AuthenticatedQueryTest, ARefusedCookieIsPassedOverForTheReplyThatVerifies) {
    authenticator->verdicts = {TAuthenticity::CookieRefused, TAuthenticity::Authentic};
    Answer(2);
    const TQueryOutcome result = sntp.Ask();
    ASSERT_TRUE(result.ServerTime());
    EXPECT_EQ(result.reply->authenticatedBy, "nts.test");
    EXPECT_EQ(result.rejected.Of(TReplyRejection::NotAuthentic), 1u);
}

TEST_F(AuthenticatedQueryTest, ARefusedCookieAloneIsNoAnswerAndNoValues) {
    sntp.SetReceiveTimeout(200);
    authenticator->verdicts = {TAuthenticity::CookieRefused};
    TReplyContent kiss = TrueReply();
    kiss.stratum = 0;
    kiss.referenceId = 0x4E54534E; // NTSN
    Answer(1, kiss);
    const TQueryOutcome result = sntp.Ask();
    EXPECT_EQ(result.reply, std::nullopt);
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(result.rejected.Of(TReplyRejection::NotAuthentic), 1u);
}

TEST_F(AuthenticatedQueryTest, KeysThatCannotBeHadSendNothingAndSayWhyInTheirOwnWords) {
    const TAuthenticationFailure failure{TAuthenticationProblem::KeyExchangeFailed,
                                         "NTS key exchange with nts.test failed: no"};
    authenticator->failure = failure;
    Answer(1);
    const TQueryOutcome result = sntp.Ask();
    EXPECT_EQ(result.error,
              (TQueryError{TQueryFailure::AuthenticationFailed, std::nullopt, failure, {}}));
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(authenticator->unanswered.empty());
}

TEST_F(AuthenticatedQueryTest, SilenceCarriesTheAuthenticatorsReason) {
    sntp.SetReceiveTimeout(200);
    authenticator->whenUnanswered =
        TAuthenticationFailure{TAuthenticationProblem::CookiesUnanswered, "void cookies"};
    const TQueryOutcome result = sntp.Ask();
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(result.authentication, authenticator->whenUnanswered);
}

// Cookies are as long as the server makes them, and a reply brings one for
// each placeholder: a reply of 1000-byte cookies is checked whole, and one
// longer than any reply can be is told as cut, never as a forgery.
TEST_F(AuthenticatedQueryTest, RepliesUpToTheLimitAreCheckedWholeAndLongerOnesAreToldAsCut) {
    authenticator->replyLimit = 9'000;
    authenticator->verdicts = {TAuthenticity::Authentic};
    server.Serve([](const TReceivedRequest& request, TFakeNtpServer& s) {
        std::vector<std::uint8_t> tooLong = MakeReply(request.Transmit(), TrueReply());
        tooLong.resize(9'001);
        s.Send(tooLong, request.clientPort);
        std::vector<std::uint8_t> large = MakeReply(request.Transmit(), TrueReply());
        large.resize(8'100);
        s.Send(large, request.clientPort);
    });
    const TQueryOutcome result = sntp.Ask();
    ASSERT_TRUE(result.ServerTime());
    EXPECT_EQ(result.rejected.Of(TReplyRejection::Oversized), 1u);
    EXPECT_EQ(result.rejected.Of(TReplyRejection::NotAuthentic), 0u);
    EXPECT_EQ(authenticator->checkedSizes, std::vector<std::size_t>{8'100});
}

// A cookie goes only where a reply came from before: the address that
// answered is asked alone, while without one each address costs a seal.
TEST_F(AuthenticatedQueryTest, OnlyTheAddressThatAnsweredIsSentACookie) {
    resolver.Add("ntp.nts.test", {MakeIPv4Address(127, 0, 0, 3), test::kLoopback});
    sntp.SetReceiveTimeout(600);
    authenticator->target.answered = test::kLoopback;
    authenticator->verdicts = {TAuthenticity::Authentic, TAuthenticity::Authentic};
    Answer(1);
    ASSERT_TRUE(sntp.Ask().ServerTime());
    EXPECT_EQ(authenticator->seals, 99);

    // The scripted clock has told its stamps: any reply will do now.
    authenticator->target.answered.reset();
    const TQueryOutcome second = sntp.Ask();
    ASSERT_TRUE(second.reply);
    EXPECT_EQ(second.reply->authenticatedBy, "nts.test");
    EXPECT_EQ(authenticator->seals, 97);
}

// With the cookies spent the query sends no more and ends without an error:
// the next one makes a new key exchange.
TEST_F(AuthenticatedQueryTest, NothingLeftToSealWithSendsNoMoreAndIsNoError) {
    resolver.Add("ntp.nts.test", {MakeIPv4Address(127, 0, 0, 3), test::kLoopback});
    sntp.SetReceiveTimeout(300);
    authenticator->seals = 1;
    Answer(1);
    const TQueryOutcome result = sntp.Ask();
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(result.reply, std::nullopt);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(authenticator->unanswered, std::vector<bool>{true});
}

} // namespace
} // namespace quorvel
