#include "nts/NtsSession.h"
#include "sntp/IdSNTP.h"
#include "tests/nts/NtsServerReply.h"
#include "tests/support/FakeNtpServer.h"
#include "tests/support/Fakes.h"
#include "tests/support/SystemSockets.h"

#include <gtest/gtest.h>

#include <atomic>

namespace quorvel {
namespace {

using TBytes = std::vector<std::uint8_t>;

constexpr std::size_t kUniqueIdAt = kNtpMessageSize + kExtensionFieldHeaderSize;

// The placeholders a request carries, each asking for a cookie back.
std::size_t PlaceholdersOf(const TBytes& request) {
    std::size_t count = 0;
    for (std::size_t at = kNtpMessageSize; at + 4 <= request.size();) {
        const std::size_t type = (std::size_t{request[at]} << 8) | request[at + 1];
        const std::size_t length = (std::size_t{request[at + 2]} << 8) | request[at + 3];
        count += type == kNtsCookiePlaceholderField ? 1 : 0;
        at += std::max<std::size_t>(length, 4);
    }
    return count;
}

// The client and its NTS session together against a server of the test's
// own on loopback, which seals its replies as RFC 8915 has a server do:
// a cookie back for each placeholder and one for the cookie spent.
class NtsQueryTest : public testing::Test {
protected:
    enum class TServer { Answer, Nak, Silent };

    NtsQueryTest() {
        resolver.Add("nts.test", test::kLoopback);
        sntp.SetHost("nts.test");
        sntp.SetReceiveTimeout(1'000);
        sntp.SetAuthenticator(session);
        server.Serve([this](const test::TReceivedRequest& request, test::TFakeNtpServer& s) {
            const TServer mode = serverMode.load();
            if (mode == TServer::Silent || request.bytes.size() < kUniqueIdAt + 32) {
                return;
            }
            const std::span<const std::uint8_t> uniqueId(request.bytes.data() + kUniqueIdAt, 32);
            if (mode == TServer::Nak) {
                TBytes nak = test::CookieRefusal(uniqueId);
                const TBytes header = test::MakeReply(request.Transmit(), {});
                std::copy(header.begin() + 24, header.begin() + 32, nak.begin() + 24);
                s.Send(nak, request.clientPort);
                return;
            }
            test::TReplyContent content;
            content.receive = request.Transmit();
            content.transmit = request.Transmit();
            const std::vector<TNtsCookie> cookies(PlaceholdersOf(request.bytes) + 1,
                                                  TNtsCookie(cookieSize, 7));
            s.Send(test::SealedReplyTo(test::MakeReply(request.Transmit(), content), uniqueId,
                                       ServerKey(), cookies),
                   request.clientPort);
        });
    }
    TSivKey ServerKey() const {
        TSivKey key;
        key.fill(static_cast<std::uint8_t>(0x80 + exchanges.load()));
        return key;
    }

    std::size_t cookieSize = 100;
    std::atomic<int> exchanges = 0;
    std::atomic<TServer> serverMode = TServer::Answer;
    test::TFixedTimeZone zone{0};
    test::TScriptedClock clock{{45'000.5}};
    test::TFakeResolver resolver;
    TSteadyMonotonicClock steadyClock;
    test::TFakeNtpServer server;
    std::shared_ptr<TNtsSession> session = std::make_shared<TNtsSession>(
        "nts.test",
        [this] {
            ++exchanges;
            TNtsKeyExchangeResult result;
            result.keys.clientToServer.fill(static_cast<std::uint8_t>(exchanges.load()));
            result.keys.serverToClient = ServerKey();
            result.response.cookies.assign(kNtsMaxCookies, TNtsCookie(cookieSize, 1));
            result.response.ntpPort = server.Port();
            result.reached = test::kLoopback;
            return TNtsKeyExchangeOutcome(std::move(result));
        },
        NtsRandomBytes, [this](const std::string& name) { return resolver.Resolve(name); });
    TIdSNTP sntp{clock, zone, resolver, test::SystemDatagramSocket(), steadyClock};
};

// Replies of eight 1000-byte cookies run to 8 KB: each is taken whole, and
// the cookies stay full on one key exchange.
TEST_F(NtsQueryTest, RepliesOfLargeCookiesAreAuthenticAndKeepTheCookiesFull) {
    cookieSize = 1'000;
    for (int query = 0; query < 4; ++query) {
        const TQueryOutcome outcome = sntp.Ask();
        ASSERT_TRUE(outcome.reply) << query << ": " << outcome.rejected.Text();
        EXPECT_EQ(outcome.reply->authenticatedBy, "nts.test");
        EXPECT_EQ(session->CookiesLeft(), kNtsMaxCookies);
    }
    // After lost replies a request carries more placeholders, and draws more back.
    serverMode = TServer::Silent;
    sntp.SetReceiveTimeout(100);
    EXPECT_FALSE(sntp.Ask().reply);
    serverMode = TServer::Answer;
    sntp.SetReceiveTimeout(1'000);
    const TQueryOutcome refilled = sntp.Ask();
    ASSERT_TRUE(refilled.reply) << refilled.rejected.Text();
    EXPECT_EQ(session->CookiesLeft(), kNtsMaxCookies);
    EXPECT_EQ(session->KeyExchanges(), 1u);
}

// Addresses that never answer ahead of the one the key exchange reached:
// the requests go to that one alone, and no cookie is lost on the others.
TEST_F(NtsQueryTest, SilentAddressesAheadOfTheLiveOneCostNoCookie) {
    std::vector<TIPAddress> dead;
    for (std::uint16_t i = 2; i < 10; ++i) {
        dead.push_back(MakeIPv6Address({0x2001, 0xdb8, 0, 0, 0, 0, 0, i}));
    }
    dead.push_back(test::kLoopback);
    resolver.Add("nts.test", dead);
    for (int query = 0; query < 3; ++query) {
        const TQueryOutcome outcome = sntp.Ask();
        ASSERT_TRUE(outcome.reply) << query;
        EXPECT_EQ(outcome.server, test::kLoopback);
    }
    EXPECT_EQ(server.Requests().size(), 3u);
    EXPECT_EQ(session->KeyExchanges(), 1u);
}

// A NAK says the server no longer takes our cookies: that is what the query
// tells, and the next one makes a new key exchange and gets the time.
TEST_F(NtsQueryTest, ANakIsToldAsSuchAndTheNextQueryExchangesKeysAgain) {
    ASSERT_TRUE(sntp.Ask().reply);
    serverMode = TServer::Nak;
    sntp.SetReceiveTimeout(300);
    const TQueryOutcome refused = sntp.Ask();
    EXPECT_FALSE(refused.reply);
    EXPECT_EQ(refused.error, std::nullopt);
    EXPECT_EQ(refused.rejected.Of(TAuthenticity::CookieRefused), 1u);
    ASSERT_TRUE(refused.authentication);
    EXPECT_EQ(refused.authentication->problem, TAuthenticationProblem::CookiesRefused);
    serverMode = TServer::Answer;
    sntp.SetReceiveTimeout(1'000);
    const TQueryOutcome after = sntp.Ask();
    ASSERT_TRUE(after.reply);
    EXPECT_EQ(after.reply->authenticatedBy, "nts.test");
    EXPECT_EQ(session->KeyExchanges(), 2u);
}

} // namespace
} // namespace quorvel
