#include "sntp/IdSNTP.h"
#include "tests/sntp/NtpTestTime.h"
#include "tests/support/FakeNtpServer.h"
#include "tests/support/Fakes.h"
#include "tests/support/ScriptedDatagramSocket.h"
#include "tests/support/SystemSockets.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <ostream>
#include <stdexcept>

namespace quorvel {
namespace {

using test::kLoopback;
using test::kLoopbackIPv6;
using test::MakeReply;
using test::TFakeMonotonicClock;
using test::TFakeNtpServer;
using test::TFakeResolver;
using test::TFixedTimeZone;
using test::TReceivedRequest;
using test::TReplyContent;
using test::TScriptedClock;
using test::TScriptedDatagramSocket;
using test::TSentDatagram;

constexpr const char* kServerName = "time.test";
constexpr std::uint16_t kPort = 123;
// The window's wait: the stored -6, one refresh period.
constexpr int kStoredTimeout = -6;
constexpr int kQueryWaitMs = 1'000;

const TIPAddress kUnreachable6 = MakeIPv6Address({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1});
const TIPAddress kSecond4 = MakeIPv4Address(192, 0, 2, 2);
const TIPAddress kMapped4 = MakeIPv6Address({0, 0, 0, 0, 0, 0xffff, 0x7f00, 0x0001});

// Held no time at the server: the local clock here stands still.
TReplyContent Reply() {
    TReplyContent content;
    content.receive = content.transmit;
    return content;
}
const TReplyContent kReply = Reply();

TNtpTimestamp TransmitOf(const TSentDatagram& sent) {
    return TReceivedRequest{sent.bytes, 0}.Transmit();
}

// The client's choice of address, with no network: a scripted socket and a
// wait clock that only the waits move.
class QueryAddressesTest : public ::testing::Test {
protected:
    TIdSNTP& Client(std::vector<TIPAddress> addresses) {
        resolver.Add(kServerName, std::move(addresses));
        client = std::make_unique<TIdSNTP>(clock, zone, resolver, sockets, waitClock);
        client->SetHost(kServerName);
        client->SetReceiveTimeout(kStoredTimeout);
        return *client;
    }
    // Answers the request sent to `from` after delayMs.
    void AnswerFrom(const TIPAddress& from, std::int64_t delayMs = 10) {
        sockets.OnSend([from, delayMs](const TSentDatagram& sent, TScriptedDatagramSocket& s) {
            if (sent.address == from) {
                s.Deliver(MakeReply(TransmitOf(sent), kReply), from, kPort, delayMs);
            }
        });
    }
    std::vector<TIPAddress> SentTo() const {
        std::vector<TIPAddress> to;
        for (const TSentDatagram& sent : sockets.Sent()) {
            to.push_back(sent.address);
        }
        return to;
    }
    int WaitedMs() const {
        return std::accumulate(sockets.Waits().begin(), sockets.Waits().end(), 0);
    }

    TScriptedClock clock{{45'000.5}};
    TFixedTimeZone zone{0};
    TFakeResolver resolver;
    TFakeMonotonicClock waitClock;
    TScriptedDatagramSocket sockets{waitClock};
    std::unique_ptr<TIdSNTP> client;
};

TEST_F(QueryAddressesTest, ASilentFirstAddressGivesWayToTheNextWithinTheOneWait) {
    AnswerFrom(kLoopback);
    TIdSNTP& sntp = Client({kUnreachable6, kLoopback});
    const TQueryOutcome result = sntp.Ask();
    EXPECT_TRUE(result.ServerTime());
    EXPECT_EQ(SentTo(), (std::vector{kUnreachable6, kLoopback}));
    EXPECT_EQ(result.server, kLoopback);
    // Half the wait each, and the second's reply came 10 ms into its half.
    EXPECT_EQ(sockets.Waits(), (std::vector{kQueryWaitMs / 2, kQueryWaitMs / 2}));
    EXPECT_EQ(waitClock.NowMs(), kQueryWaitMs / 2 + 10);
}

TEST_F(QueryAddressesTest, NoReplyFromAnyAddressEndsWithinTheOneWait) {
    TIdSNTP& sntp = Client({kUnreachable6, kSecond4, kLoopback});
    const TQueryOutcome result = sntp.Ask();
    EXPECT_EQ(result.reply, std::nullopt);
    EXPECT_EQ(SentTo().size(), 3u);
    EXPECT_EQ(WaitedMs(), kQueryWaitMs);
    // Where the last request went: the hint names it.
    EXPECT_EQ(result.server, kLoopback);
}

// Dead addresses ahead of the live one cost the first query its wait, not
// every query: the one that answered is asked first, until it falls silent.
TEST_F(QueryAddressesTest, TheAddressThatAnsweredIsAskedFirstByTheNextQuery) {
    AnswerFrom(kLoopback);
    TIdSNTP& sntp = Client({kUnreachable6, kSecond4, kLoopback});
    sntp.SetAnsweredAddresses(std::make_shared<TAnsweredAddresses>());
    ASSERT_TRUE(sntp.Ask().ServerTime());
    EXPECT_EQ(SentTo(), (std::vector{kUnreachable6, kSecond4, kLoopback}));

    const std::int64_t secondMs = waitClock.NowMs();
    ASSERT_TRUE(sntp.Ask().ServerTime());
    EXPECT_EQ(SentTo().back(), kLoopback);
    EXPECT_EQ(SentTo().size(), 4u);
    EXPECT_EQ(waitClock.NowMs() - secondMs, 10);

    // The live address goes silent and another answers: that one comes first.
    AnswerFrom(kSecond4);
    const TQueryOutcome moved = sntp.Ask();
    ASSERT_TRUE(moved.ServerTime());
    EXPECT_EQ(moved.server, kSecond4);
    const std::vector<TIPAddress> sent = SentTo();
    EXPECT_EQ(std::vector(sent.begin() + 4, sent.end()),
              (std::vector{kLoopback, kUnreachable6, kSecond4}));
    ASSERT_TRUE(sntp.Ask().ServerTime());
    EXPECT_EQ(SentTo().size(), 8u);
    EXPECT_EQ(SentTo().back(), kSecond4);
}

TEST_F(QueryAddressesTest, AnEarlierAddressThatAnswersLateIsStillHeard) {
    // The first server answers 700 ms on, while the second is being waited for.
    AnswerFrom(kLoopback, 700);
    TIdSNTP& sntp = Client({kLoopback, kSecond4});
    const TQueryOutcome result = sntp.Ask();
    EXPECT_TRUE(result.ServerTime());
    EXPECT_EQ(SentTo(), (std::vector{kLoopback, kSecond4}));
    EXPECT_EQ(result.server, kLoopback);
    EXPECT_EQ(waitClock.NowMs(), 700);
}

TEST_F(QueryAddressesTest, AnAddressWhoseSendFailsIsPassedOverAtOnce) {
    AnswerFrom(kLoopback);
    sockets.FailSendsTo(kUnreachable6, {101, "Network is unreachable"});
    TIdSNTP& sntp = Client({kUnreachable6, kLoopback});
    const TQueryOutcome result = sntp.Ask();
    EXPECT_TRUE(result.ServerTime());
    EXPECT_EQ(SentTo(), std::vector{kLoopback});
    // The whole wait is the one address's that took the request.
    EXPECT_EQ(sockets.Waits(), std::vector{kQueryWaitMs});
}

TEST_F(QueryAddressesTest, WhenTheLastSendFailsTheRestOfTheWaitIsTheEarlierOnes) {
    // Asked first, it answers after its half of the wait.
    AnswerFrom(kLoopback, 700);
    sockets.FailSendsTo(kSecond4, {101, "Network is unreachable"});
    TIdSNTP& sntp = Client({kLoopback, kSecond4});
    const TQueryOutcome result = sntp.Ask();
    EXPECT_TRUE(result.ServerTime());
    EXPECT_EQ(result.server, kLoopback);
    EXPECT_EQ(sockets.Waits(), (std::vector{kQueryWaitMs / 2, kQueryWaitMs / 2}));
}

TEST_F(QueryAddressesTest, ASystemWithoutIPv6AsksTheIPv4AddressesAlone) {
    sockets.LackFamily(TAddressFamily::IPv6);
    AnswerFrom(kLoopback);
    TIdSNTP& sntp = Client({kLoopbackIPv6, kLoopback});
    const TQueryOutcome result = sntp.Ask();
    EXPECT_TRUE(result.ServerTime());
    EXPECT_TRUE(sntp.Active());
    EXPECT_EQ(SentTo(), std::vector{kLoopback});
}

TEST_F(QueryAddressesTest, WhenNoAddressTakesTheRequestTheLastOnesErrorIsTheQuerys) {
    sockets.LackFamily(TAddressFamily::IPv6);
    sockets.FailSendsTo(kLoopback, {101, "Network is unreachable"});
    TIdSNTP& sntp = Client({kLoopbackIPv6, kLoopback});
    const TQueryOutcome result = sntp.Ask();
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->reason, TQueryFailure::SocketError);
    EXPECT_EQ(result.error->system.value_or(TSystemError{}).number, 101);
    EXPECT_EQ(result.server, kLoopback);

    // With only the missing family, the system's word for it is the error.
    const TQueryOutcome sixOnly = Client({kLoopbackIPv6}).Ask();
    ASSERT_TRUE(sixOnly.error);
    EXPECT_EQ(sixOnly.error->system.value_or(TSystemError{}).number, 97);
}

// The sender check holds across families: the same machine's address of the
// other family, or the IPv4 address written as IPv6, is another sender.
struct TForeignSender {
    const char* name;
    TIPAddress askedAt;
    TIPAddress repliedFrom;
    friend void PrintTo(const TForeignSender& c, std::ostream* os) { *os << c.name; }
};

class ForeignSenderTest : public QueryAddressesTest,
                          public ::testing::WithParamInterface<TForeignSender> {};

TEST_P(ForeignSenderTest, AReplyFromAnAddressOfTheOtherFamilyIsTurnedAway) {
    const TIPAddress from = GetParam().repliedFrom;
    sockets.OnSend([from](const TSentDatagram& sent, TScriptedDatagramSocket& s) {
        s.Deliver(MakeReply(TransmitOf(sent), kReply), from, kPort, 10);
    });
    TIdSNTP& sntp = Client({GetParam().askedAt});
    const TQueryOutcome result = sntp.Ask();
    EXPECT_EQ(result.reply, std::nullopt);
    EXPECT_EQ(result.rejected.Of(TReplyRejection::WrongSender), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Families, ForeignSenderTest,
    ::testing::Values(TForeignSender{"AskedIPv4RepliedIPv6", kLoopback, kLoopbackIPv6},
                      TForeignSender{"AskedIPv6RepliedIPv4", kLoopbackIPv6, kLoopback},
                      TForeignSender{"AskedIPv4RepliedMapped", kLoopback, kMapped4},
                      TForeignSender{"AskedIPv6RepliedOtherScope", kLoopbackIPv6,
                                     MakeIPv6Address({0, 0, 0, 0, 0, 0, 0, 1}, 2)}),
    [](const ::testing::TestParamInfo<TForeignSender>& testCase) { return testCase.param.name; });

// --- Over the system's own sockets ----------------------------------------

std::unique_ptr<TFakeNtpServer> ServerOn(const TIPAddress& address) {
    try {
        return std::make_unique<TFakeNtpServer>(address);
    } catch (const std::runtime_error&) {
        return nullptr;
    }
}

class SystemSocketsAddressesTest : public ::testing::Test {
protected:
    TIdSNTP& Client(std::uint16_t port) {
        client = std::make_unique<TIdSNTP>(clock, zone, resolver, test::SystemDatagramSocket(),
                                           steadyClock);
        client->SetHost(kServerName);
        client->SetPort(port);
        // Long enough for a loaded machine, split between two addresses.
        client->SetReceiveTimeout(4'000);
        return *client;
    }

    TScriptedClock clock{{45'000.5}};
    TFixedTimeZone zone{0};
    TFakeResolver resolver;
    TSteadyMonotonicClock steadyClock;
    std::unique_ptr<TIdSNTP> client;
};

TEST_F(SystemSocketsAddressesTest, AServerOnIPv6LoopbackAnswers) {
    const std::unique_ptr<TFakeNtpServer> server = ServerOn(kLoopbackIPv6);
    if (server == nullptr) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    server->Serve([](const TReceivedRequest& request, TFakeNtpServer& fake) {
        fake.Send(MakeReply(request.Transmit(), kReply), request.clientPort);
    });
    resolver.Add(kServerName, kLoopbackIPv6);
    TIdSNTP& sntp = Client(server->Port());
    const TQueryOutcome result = sntp.Ask();
    EXPECT_TRUE(result.ServerTime());
    EXPECT_EQ(result.server, kLoopbackIPv6);
}

TEST_F(SystemSocketsAddressesTest, AnIPv6AddressThatNeverAnswersGivesWayToIPv4) {
    // Nothing listens on ::1 at the server's port; a system without IPv6
    // fails the send instead. Either way the IPv4 address gives the time.
    TFakeNtpServer server;
    server.Serve([](const TReceivedRequest& request, TFakeNtpServer& fake) {
        fake.Send(MakeReply(request.Transmit(), kReply), request.clientPort);
    });
    resolver.Add(kServerName, std::vector{kLoopbackIPv6, kLoopback});
    TIdSNTP& sntp = Client(server.Port());
    const TQueryOutcome result = sntp.Ask();
    EXPECT_TRUE(result.ServerTime());
    EXPECT_EQ(result.server, kLoopback);
}

} // namespace
} // namespace quorvel
