/*
 * Tests TIdSNTP's Ask, which resolves the host, reads the scripted clock for the request's
 * transmit stamp, and sends one SNTP request to a fake server over loopback. It then waits for a
 * datagram that matches the request, reads the clock again on arrival, and returns a TQueryOutcome
 * with the decoded sample, the server address, counts of rejected datagrams and any error. The
 * fixture builds a fresh client through Client(), whose clock readings are used in order: the
 * first for T1, the next for T4, then the following query's. Parameterised suites cover reply
 * usability, kiss codes and datagram matching, and a last block covers errors.
 */
#include "sntp/IdSNTP.h"
#include "tests/sntp/NtpTestTime.h"
#include "tests/support/FakeNtpServer.h"
#include "tests/support/Fakes.h"
#include "tests/support/SystemSockets.h"

#include <gtest/gtest.h>

#include <memory>

namespace quorvel {
namespace {

using test::kLoopback;
using test::kSameTimeDays;
using test::MakeReply;
using test::NtpTimestampAt;
using test::TFakeNtpServer;
using test::TFakeResolver;
using test::TFixedTimeZone;
using test::TLocalTime;
using test::TReceivedRequest;
using test::TReplyContent;
using test::TScriptedClock;

// The fixed zone's offset is 60 minutes; local times become NTP stamps through it on both the
// client and the fake server side.
constexpr int kZoneMinutes = 60;
constexpr const char* kServerName = "time.test";
// Long enough that a loaded machine still answers over loopback within it;
// only tests that expect silence wait it out, and they use kSilenceWaitMs.
constexpr int kAnswerWaitMs = 5'000;
constexpr int kSilenceWaitMs = 50;
// TDateTime counts days, so one second is 1/86400 of a day and every duration below is scaled by
// this.
constexpr double kSecondDays = 1.0 / 86'400;

// The exchange of the worked example, all local times on one day.
const TLocalTime kT1{{2024, 3, 10}, 10, 0, 0, 0};
// T2 and T3 are the server's receive and transmit, 10 ms apart; T1 and T4 are the client's send
// and arrival, 100 ms apart. The round trip is (T4-T1)-(T3-T2) = 100-10 = 90 ms, and the offset is
// ((T2-T1)+(T3-T4))/2 = (5010+4920)/2 = 4965 ms.
const TLocalTime kT2{{2024, 3, 10}, 10, 0, 5, 10};
const TLocalTime kT3{{2024, 3, 10}, 10, 0, 5, 20};
const TLocalTime kT4{{2024, 3, 10}, 10, 0, 0, 100};
// T4 + offset: the server's time as the reply came, its transmit time plus
// the 45 ms of its way back.
const TLocalTime kServerAtArrival{{2024, 3, 10}, 10, 0, 5, 65};

// Holds the server's stamps of the worked example, encoded in the fixed zone; every other reply
// field keeps TReplyContent's default.
TReplyContent WorkedExampleReply() {
    TReplyContent content;
    content.receive = NtpTimestampAt(kT2, kZoneMinutes);
    content.transmit = NtpTimestampAt(kT3, kZoneMinutes);
    return content;
}

// Returns a responder that answers each request at once and echoes the request's transmit stamp as
// the originate, so the client's originate match succeeds.
TFakeNtpServer::TResponder AnswerWith(TReplyContent content) {
    return [content](const TReceivedRequest& request, TFakeNtpServer& server) {
        server.Send(MakeReply(request.Transmit(), content), request.clientPort);
    };
}

class SntpQueryTest : public ::testing::Test {
protected:
    // Only kServerName resolves, to loopback; any other host fails the lookup.
    SntpQueryTest() { resolver.Add(kServerName, kLoopback); }

    // A client aimed at the fake server, reading the clock in this order.
    TIdSNTP& Client(std::vector<TDateTime> clockReadings = {kT1.Value(), kT4.Value()},
                    IMonotonicClock* waitClock = nullptr) {
        // Replaces any clock and client made by an earlier call.
        clock = std::make_unique<TScriptedClock>(std::move(clockReadings));
        client = std::make_unique<TIdSNTP>(*clock, zone, resolver, test::SystemDatagramSocket(),
                                           waitClock != nullptr ? *waitClock : steadyClock);
        client->SetHost(kServerName);
        client->SetPort(server.Port());
        client->SetReceiveTimeout(kAnswerWaitMs);
        return *client;
    }

    // Checks every value of the worked example, each within kSameTimeDays: the four stamps, the 90
    // ms round trip, the 4965 ms offset and the server time at arrival.
    static void ExpectWorkedExampleValues(const TQueryOutcome& result) {
        ASSERT_TRUE(result.reply);
        const TNtpSample& reply = *result.reply;
        EXPECT_NEAR(reply.stamps.originate, kT1.Value(), kSameTimeDays);
        EXPECT_NEAR(reply.stamps.receive, kT2.Value(), kSameTimeDays);
        EXPECT_NEAR(reply.stamps.transmit, kT3.Value(), kSameTimeDays);
        EXPECT_NEAR(reply.stamps.destination, kT4.Value(), kSameTimeDays);
        EXPECT_NEAR(reply.roundTripDays, 0.090 * kSecondDays, kSameTimeDays);
        EXPECT_NEAR(reply.offsetDays, 4.965 * kSecondDays, kSameTimeDays);
        EXPECT_NEAR(reply.serverTime, kServerAtArrival.Value(), kSameTimeDays);
    }

    TFixedTimeZone zone{kZoneMinutes};
    TFakeResolver resolver;
    TSteadyMonotonicClock steadyClock;
    TFakeNtpServer server;
    std::unique_ptr<TScriptedClock> clock;
    std::unique_ptr<TIdSNTP> client;
};

TEST_F(SntpQueryTest, StartsAsAnIdleClientOfPort123WithTheStratumTest) {
    TScriptedClock anyClock({0});
    const TIdSNTP sntp(anyClock, zone, resolver, test::SystemDatagramSocket(), steadyClock);
    EXPECT_EQ(sntp.Port(), 123);
    EXPECT_TRUE(sntp.CheckStratum());
    EXPECT_EQ(sntp.ReceiveTimeout(), -2);
    EXPECT_FALSE(sntp.BroadcastEnabled());
    EXPECT_FALSE(sntp.Active());
    EXPECT_EQ(sntp.Host(), "");
}

TEST_F(SntpQueryTest, TheWorkedExample) {
    server.Serve(AnswerWith(WorkedExampleReply()));
    const TQueryOutcome result = Client().Ask();
    // ServerTime() is present only for a usable reply; value_or(0) turns a missing one into a
    // failed comparison rather than a bad access.
    EXPECT_NEAR(result.ServerTime().value_or(0), kServerAtArrival.Value(), kSameTimeDays);
    ExpectWorkedExampleValues(result);
    EXPECT_EQ(result.server, kLoopback);
    // No datagram was turned away, so every rejection count is zero.
    EXPECT_EQ(result.rejected, TRejectionCounts{});
    EXPECT_EQ(result.error, std::nullopt);
}

TEST_F(SntpQueryTest, TheRequestCarriesTheClockAtFullPrecision) {
    server.Serve(AnswerWith(WorkedExampleReply()));
    const TDateTime finerThanAMs = kT1.Value() + test::kOneMsDays / 4;
    // The first reading is a quarter millisecond past T1; a request encoded from a rounded clock
    // would differ in the transmit fraction.
    Client({finerThanAMs, kT4.Value()}).Ask();

    const std::vector<TReceivedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The expected bytes are built with the same encoder and the same fixed zone.
    TNtpMessage expected = BuildNtpRequest(EncodeNtpTimestamp(finerThanAMs, zone));
    EXPECT_EQ(requests[0].bytes, std::vector<std::uint8_t>(expected.begin(), expected.end()));
    // 0x1B is leap indicator 0, version 3 and mode 3 (client) in the NTP header layout.
    EXPECT_EQ(expected[0], 0x1B);
}

TEST_F(SntpQueryTest, TheNameIsLookedUpBeforeTheTransmitStampIsRead) {
    // A lookup between the stamp and the send would count in the round trip.
    server.Serve(AnswerWith(WorkedExampleReply()));
    TIdSNTP& sntp = Client();
    std::vector<std::size_t> readsAtLookup;
    // Records how many clock reads had been taken when the resolver was asked.
    resolver.OnLookup([&] { readsAtLookup.push_back(clock->Reads()); });
    const TQueryOutcome result = sntp.Ask();
    // Zero reads means the lookup came before T1 was taken.
    EXPECT_EQ(readsAtLookup, std::vector<std::size_t>{0});
    ExpectWorkedExampleValues(result);
}

TEST_F(SntpQueryTest, AskingOpensTheSocketAndKeepsItsPortUntilDeactivated) {
    server.Serve(AnswerWith(WorkedExampleReply()));
    // Only one reading is scripted; this test checks the socket state and the requests, not the
    // values of the replies.
    TIdSNTP& sntp = Client({kT1.Value()});
    ASSERT_FALSE(sntp.Active());
    sntp.Ask();
    // The first Ask opens the socket without a call to SetActive.
    EXPECT_TRUE(sntp.Active());
    sntp.Ask();
    sntp.SetActive(false);
    EXPECT_FALSE(sntp.Active());
    // After deactivation a query still goes out, so Ask opens the socket again.
    sntp.Ask();

    const std::vector<TReceivedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // Only the first two requests are compared; the third, sent after SetActive(false), may come
    // from another port.
    EXPECT_EQ(requests[0].clientPort, requests[1].clientPort);
}

// --- Which replies are usable ----------------------------------------------

struct TUsableCase {
    const char* name;
    // The first header byte holds the leap indicator in the top two bits, the version in the next
    // three and the mode in the low three.
    std::uint8_t byte0;
    std::uint8_t stratum;
    bool checkStratum;
    bool zeroTransmit;
    // The expected verdict; None means usable.
    TUnusableReply reason;
};

void PrintTo(const TUsableCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class ReplyUsabilityTest : public SntpQueryTest,
                           public ::testing::WithParamInterface<TUsableCase> {};

TEST_P(ReplyUsabilityTest, AnUnusableReplyGivesNoTimeButKeepsItsValues) {
    TReplyContent content = WorkedExampleReply();
    content.byte0 = GetParam().byte0;
    content.stratum = GetParam().stratum;
    if (GetParam().zeroTransmit) {
        // Zeroes the transmit stamp's seconds and its fraction.
        content.transmit = {0, 0};
    }
    server.Serve(AnswerWith(content));
    TIdSNTP& sntp = Client();
    sntp.SetCheckStratum(GetParam().checkStratum);

    const TQueryOutcome result = sntp.Ask();

    const bool usable = GetParam().reason == TUnusableReply::None;
    ASSERT_TRUE(result.reply);
    // ServerTime is present exactly when the reply is usable.
    EXPECT_EQ(result.ServerTime(), usable ? std::optional(result.reply->serverTime) : std::nullopt);
    EXPECT_EQ(result.reply->unusable, GetParam().reason);
    EXPECT_EQ(result.reply->usable, usable);
    // A zeroed T3 changes the offset, so the worked values hold only when the stamp is kept.
    if (!GetParam().zeroTransmit) {
        ExpectWorkedExampleValues(result);
    }
    // Re-encodes the same content with a default originate and judges it through UnusableReason,
    // so the verdict rests only on the reply's own fields, not on its match to a request.
    const std::vector<std::uint8_t> reply = MakeReply({}, content);
    EXPECT_EQ(sntp.UnusableReason(ReadNtpReply(std::span(reply).first<kNtpMessageSize>())),
              GetParam().reason);
}

constexpr auto kUsable = TUnusableReply::None;

// 0xC4 (leap 3, version 0) gives UnknownVersion and 0xFF (leap 3, version 7, mode 7) gives
// NotFromAServer, so mode is judged before version and version before the leap indicator. A
// stratum outside 1 to 15 is refused only while CheckStratum is on.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyUsabilityTest,
    ::testing::Values(
        TUsableCase{"LeapIndicator3", 0xDC, 2, true, false, TUnusableReply::Unsynchronised},
        TUsableCase{"LeapIndicator3AllBits", 0xFF, 2, true, false, TUnusableReply::NotFromAServer},
        TUsableCase{"LeapIndicator3Version0", 0xC4, 2, true, false, TUnusableReply::UnknownVersion},
        TUsableCase{"LeapIndicator0", 0x1C, 2, true, false, kUsable},
        TUsableCase{"LeapIndicator1", 0x5C, 2, true, false, kUsable},
        TUsableCase{"LeapIndicator2", 0x9C, 2, true, false, kUsable},
        TUsableCase{"Stratum0", 0x1C, 0, true, false, TUnusableReply::StratumOutOfRange},
        TUsableCase{"Stratum0Unchecked", 0x1C, 0, false, false, kUsable},
        TUsableCase{"Stratum1", 0x1C, 1, true, false, kUsable},
        TUsableCase{"Stratum15", 0x1C, 15, true, false, kUsable},
        TUsableCase{"Stratum16", 0x1C, 16, true, false, TUnusableReply::StratumOutOfRange},
        TUsableCase{"Stratum16Unchecked", 0x1C, 16, false, false, kUsable},
        TUsableCase{"Stratum255", 0x1C, 255, true, false, TUnusableReply::StratumOutOfRange},
        TUsableCase{"Stratum255Unchecked", 0x1C, 255, false, false, kUsable},
        TUsableCase{"ZeroTransmitTimestamp", 0x1C, 2, true, true, TUnusableReply::NoTransmitTime},
        // Only a server's answer (mode 4) is a reply, whatever the version.
        TUsableCase{"Mode0Reserved", 0x18, 2, true, false, TUnusableReply::NotFromAServer},
        TUsableCase{"Mode1SymmetricActive", 0x19, 2, true, false, TUnusableReply::NotFromAServer},
        TUsableCase{"Mode2SymmetricPassive", 0x1A, 2, true, false, TUnusableReply::NotFromAServer},
        TUsableCase{"Mode3Client", 0x1B, 2, true, false, TUnusableReply::NotFromAServer},
        TUsableCase{"Mode4Server", 0x1C, 2, true, false, kUsable},
        TUsableCase{"Mode5Broadcast", 0x1D, 2, true, false, TUnusableReply::NotFromAServer},
        TUsableCase{"Mode6Control", 0x1E, 2, true, false, TUnusableReply::NotFromAServer},
        TUsableCase{"Mode7Private", 0x1F, 2, true, false, TUnusableReply::NotFromAServer},
        // Versions 1 to 4 share the reply's layout; of any other nothing is known.
        TUsableCase{"Version0Mode4", 0x04, 2, true, false, TUnusableReply::UnknownVersion},
        TUsableCase{"Version1Mode4", 0x0C, 2, true, false, kUsable},
        TUsableCase{"Version2Mode4", 0x14, 2, true, false, kUsable},
        TUsableCase{"Version4Mode4", 0x24, 2, true, false, kUsable},
        TUsableCase{"Version5Mode4", 0x2C, 2, true, false, TUnusableReply::UnknownVersion},
        TUsableCase{"Version7Mode4", 0x3C, 2, true, false, TUnusableReply::UnknownVersion}),
    [](const ::testing::TestParamInfo<TUsableCase>& testCase) { return testCase.param.name; });

TEST_F(SntpQueryTest, TheServersRootDelayAndDispersionAreKept) {
    TReplyContent content = WorkedExampleReply();
    content.rootDelay = 0x0000'0CCD;      // 3277 / 65536 s, about 50 ms
    content.rootDispersion = 0x0001'8000; // 1.5 s
    server.Serve(AnswerWith(content));
    const TQueryOutcome result = Client().Ask();
    ASSERT_TRUE(result.ServerTime());
    // Root delay and dispersion arrive as 16.16 fixed-point seconds and are kept converted to
    // days.
    EXPECT_DOUBLE_EQ(result.reply->rootDelayDays, 3277.0 / 65536 * kSecondDays);
    EXPECT_DOUBLE_EQ(result.reply->rootDispersionDays, 1.5 * kSecondDays);
}

TEST_F(SntpQueryTest, StampsFinerThanAMillisecondKeepTheirPrecision) {
    constexpr double kUsDays = kSecondDays / 1e6;
    server.Serve(AnswerWith(WorkedExampleReply()));
    // T1 300 us and T4 700 us past their milliseconds: a client that cut them,
    // or the echo of T1, would be a millisecond off in the round trip.
    const TQueryOutcome result =
        Client({kT1.Value() + 300 * kUsDays, kT4.Value() + 700 * kUsDays}).Ask();
    ASSERT_TRUE(result.ServerTime());
    EXPECT_NEAR(result.reply->stamps.originate, kT1.Value() + 300 * kUsDays, kUsDays);
    // The round trip is (T4-T1)-(T3-T2) = 100.4-10 = 90.4 ms, and the offset is
    // ((T2-T1)+(T3-T4))/2 = (5009.7+4919.3)/2 = 4964.5 ms.
    EXPECT_NEAR(result.reply->roundTripDays, 0.0904 * kSecondDays, kUsDays);
    EXPECT_NEAR(result.reply->offsetDays, 4.9645 * kSecondDays, kUsDays);
}

// --- Kiss-o'-death ------------------------------------------------------------

struct TKissCase {
    const char* name;
    std::uint8_t stratum;
    // The stratum and reference id as sent. The expected code is the four id bytes as text, with
    // trailing zero bytes dropped and unprintable ones shown as '?', and it is empty above stratum
    // 0.
    std::uint32_t referenceId;
    const char* kissCode;
};

void PrintTo(const TKissCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class KissCodeTest : public SntpQueryTest, public ::testing::WithParamInterface<TKissCase> {};

TEST_P(KissCodeTest, TheReplysStratumAndReferenceIdTellAKissFromOtherReplies) {
    TReplyContent content = WorkedExampleReply();
    content.stratum = GetParam().stratum;
    content.referenceId = GetParam().referenceId;
    server.Serve(AnswerWith(content));
    const TQueryOutcome result = Client().Ask();

    ASSERT_TRUE(result.reply);
    EXPECT_EQ(result.reply->stratum, GetParam().stratum);
    EXPECT_EQ(result.reply->kissCode, GetParam().kissCode);
    EXPECT_EQ(result.server, kLoopback);
    // A kiss is never a time, however plausible its timestamps.
    EXPECT_EQ(!result.ServerTime(), GetParam().stratum == 0);
}

// Codes are compared only as text; RATE, DENY and RSTR get no different treatment here than any
// other code.
INSTANTIATE_TEST_SUITE_P(
    Replies, KissCodeTest,
    ::testing::Values(
        TKissCase{"Rate", 0, 0x52415445, "RATE"}, TKissCase{"Deny", 0, 0x44454E59, "DENY"},
        TKissCase{"Rstr", 0, 0x52535452, "RSTR"}, TKissCase{"OtherCode", 0, 0x494E4954, "INIT"},
        TKissCase{"ShortCodePadded", 0, 0x41435300, "ACS"},
        TKissCase{"UnprintableBytes", 0, 0x410A80FF, "A???"}, TKissCase{"NoCodeAtAll", 0, 0, ""},
        // Above stratum 0 the same bytes are a source or an address.
        TKissCase{"Stratum1Source", 1, 0x47505300, ""},
        TKissCase{"Stratum2Address", 2, 0xC0000207, ""}),
    [](const ::testing::TestParamInfo<TKissCase>& testCase) { return testCase.param.name; });

TEST_F(SntpQueryTest, SilenceAfterAKissIsNoReplyFromTheServerAsked) {
    TReplyContent kiss = WorkedExampleReply();
    kiss.stratum = 0;
    kiss.referenceId = 0x52415445;
    bool answered = false;
    // The server answers only the first request, with a RATE kiss.
    server.Serve([&answered, kiss](const TReceivedRequest& request, TFakeNtpServer& fake) {
        if (!answered) {
            answered = true;
            fake.Send(MakeReply(request.Transmit(), kiss), request.clientPort);
        }
    });
    // The third reading is the second query's T1; that query has no arrival, so it needs no
    // fourth.
    TIdSNTP& sntp = Client({kT1.Value(), kT4.Value(), kT1.Value()});
    ASSERT_EQ(sntp.Ask().reply.value_or(TNtpSample{}).kissCode, "RATE");

    // A short wait, since nothing is expected.
    sntp.SetReceiveTimeout(kSilenceWaitMs);
    const TQueryOutcome silence = sntp.Ask();

    EXPECT_EQ(silence.reply, std::nullopt);
    EXPECT_EQ(silence.error, std::nullopt);
    // A request was sent, so the address is known even without a reply.
    EXPECT_EQ(silence.server, kLoopback);
}

TEST_F(SntpQueryTest, AQueryThatSendsNothingHasNoServerAddress) {
    TIdSNTP& sntp = Client();
    sntp.SetHost("nowhere.test");
    const TQueryOutcome result = sntp.Ask();
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->reason, TQueryFailure::HostNotFound);
    // The lookup failed before any send, so no address is recorded.
    EXPECT_EQ(result.server, std::nullopt);
    EXPECT_EQ(result.reply, std::nullopt);
}

TEST_F(SntpQueryTest, ATransmitTimestampWithOnlyAFractionIsATime) {
    TReplyContent content = WorkedExampleReply();
    content.receive = {0, 1};
    // The seconds are zero but the fraction is one; a transmit stamp counts as missing only when
    // all its bits are zero.
    content.transmit = {0, 1};
    server.Serve(AnswerWith(content));
    EXPECT_TRUE(Client().Ask().ServerTime());
}

// --- Which datagrams are the reply -----------------------------------------

enum class TSend { Right, Short20, Long60, FromOtherPort, WrongOriginate, RightTwice };

// Lists the datagrams the fake server sends to one request, in order, and whether the client must
// end with the worked reply; rejected is the count expected under reason.
struct TDiscardCase {
    const char* name;
    std::vector<TSend> sends;
    bool answered;
    TReplyRejection reason;
    std::size_t rejected;
};

void PrintTo(const TDiscardCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class DatagramMatchTest : public SntpQueryTest,
                          public ::testing::WithParamInterface<TDiscardCase> {};

TEST_P(DatagramMatchTest, OnlyTheReplyToThisRequestIsTaken) {
    const std::vector<TSend> sends = GetParam().sends;
    server.Serve([sends](const TReceivedRequest& request, TFakeNtpServer& fake) {
        std::vector<std::uint8_t> reply = MakeReply(request.Transmit(), WorkedExampleReply());
        for (const TSend send : sends) {
            switch (send) {
            case TSend::Right:
                fake.Send(reply, request.clientPort);
                break;
            case TSend::RightTwice:
                fake.Send(reply, request.clientPort);
                fake.Send(reply, request.clientPort);
                break;
            case TSend::Short20:
                // Sends the first 20 bytes, fewer than an NTP message.
                fake.Send(std::span(reply).first(20), request.clientPort);
                break;
            case TSend::Long60: {
                std::vector<std::uint8_t> longer = reply;
                // Adds twelve padding bytes past the message; the extra bytes are not counted as a
                // rejection.
                longer.resize(60, 0xEE);
                fake.Send(longer, request.clientPort);
                break;
            }
            case TSend::FromOtherPort:
                // Sends the same bytes from a different source port, which the client must refuse.
                fake.SendFromOtherPort(reply, request.clientPort);
                break;
            case TSend::WrongOriginate: {
                std::vector<std::uint8_t> other = reply;
                // Flips the lowest bit of the originate fraction, so the echoed T1 no longer
                // matches the request.
                other[kNtpOriginateFractionOffset + 3] ^= 1;
                fake.Send(other, request.clientPort);
                break;
            }
            }
        }
    });
    // Where no reply comes, the wait is over as soon as the one datagram that
    // does come has been turned away, however long it took to arrive.
    test::TSteppingMonotonicClock waitOverAtOnce(kAnswerWaitMs);
    // Answered cases time the wait with the steady clock; unanswered ones use the stepping clock,
    // so the test does not wait the full 5 s.
    TIdSNTP& sntp =
        Client({kT1.Value(), kT4.Value()}, GetParam().answered ? nullptr : &waitOverAtOnce);

    const TQueryOutcome result = sntp.Ask();

    // Only the count for the case's own reason is checked.
    EXPECT_EQ(result.rejected.Of(GetParam().reason), GetParam().rejected);
    if (GetParam().answered) {
        ExpectWorkedExampleValues(result);
    } else {
        EXPECT_EQ(result.reply, std::nullopt);
    }
}

// A datagram longer than the message is still the reply, with no TooShort rejection; each wrong
// datagram before the right one is counted and skipped.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, DatagramMatchTest,
    ::testing::Values(
        TDiscardCase{"TwentyBytes", {TSend::Short20}, false, TReplyRejection::TooShort, 1},
        TDiscardCase{"TwentyBytesThenTheReply",
                     {TSend::Short20, TSend::Right},
                     true,
                     TReplyRejection::TooShort,
                     1},
        TDiscardCase{"LongerThan48Bytes", {TSend::Long60}, true, TReplyRejection::TooShort, 0},
        TDiscardCase{
            "FromAnotherPort", {TSend::FromOtherPort}, false, TReplyRejection::WrongSender, 1},
        TDiscardCase{"FromAnotherPortThenTheReply",
                     {TSend::FromOtherPort, TSend::Right},
                     true,
                     TReplyRejection::WrongSender,
                     1},
        TDiscardCase{"AnswerToAnotherRequest",
                     {TSend::WrongOriginate},
                     false,
                     TReplyRejection::WrongOriginate,
                     1},
        TDiscardCase{"AnswerToAnotherRequestThenTheReply",
                     {TSend::WrongOriginate, TSend::WrongOriginate, TSend::Right},
                     true,
                     TReplyRejection::WrongOriginate,
                     2}),
    [](const ::testing::TestParamInfo<TDiscardCase>& testCase) { return testCase.param.name; });

TEST_F(SntpQueryTest, ALateReplyToAnEarlierRequestIsNotTheAnswerToTheNextOne) {
    // The second query's T1 and T4, one second later and again 100 ms apart.
    const TLocalTime secondT1{{2024, 3, 10}, 10, 0, 1, 0};
    const TLocalTime secondT4{{2024, 3, 10}, 10, 0, 1, 100};
    std::vector<TReceivedRequest> unanswered;
    server.Serve([&unanswered](const TReceivedRequest& request, TFakeNtpServer& fake) {
        if (unanswered.empty()) {
            // Holds the first request and never answers it in time.
            unanswered.push_back(request);
            return;
        }
        // The first request's answer arrives only now, just before the right one.
        fake.Send(MakeReply(unanswered[0].Transmit(), WorkedExampleReply()),
                  unanswered[0].clientPort);
        fake.Send(MakeReply(request.Transmit(), WorkedExampleReply()), request.clientPort);
    });
    // The first query uses only kT1, having no arrival; the second takes secondT1 and secondT4.
    TIdSNTP& sntp = Client({kT1.Value(), secondT1.Value(), secondT4.Value()});
    sntp.SetReceiveTimeout(kSilenceWaitMs);
    // The 50 ms wait ends the first query with no reply.
    EXPECT_EQ(sntp.Ask().reply, std::nullopt);

    sntp.SetReceiveTimeout(kAnswerWaitMs);
    const TQueryOutcome result = sntp.Ask();
    ASSERT_TRUE(result.ServerTime());
    // The offset is ((5.010-1.000)+(5.020-1.100))/2 = 3.965 s, and 1.100 s plus that is 5.065 s
    // past 10:00, the same server time as the worked example.
    EXPECT_NEAR(*result.ServerTime(), kServerAtArrival.Value(), kSameTimeDays);

    // The late answer to the first request was refused by its originate.
    EXPECT_EQ(result.rejected.Of(TReplyRejection::WrongOriginate), 1u);
    EXPECT_NEAR(result.reply->stamps.originate, secondT1.Value(), kSameTimeDays);
    // T4 - T1 is 100 ms again, and the server held the request 10 ms.
    EXPECT_NEAR(result.reply->roundTripDays, 0.090 * kSecondDays, kSameTimeDays);
}

TEST_F(SntpQueryTest, AReplySentTwiceIsTakenOnceAndItsCopyIgnoredByTheNextQuery) {
    server.Serve([](const TReceivedRequest& request, TFakeNtpServer& fake) {
        // Both copies go to the same port; the second stays queued for the next query.
        const std::vector<std::uint8_t> reply = MakeReply(request.Transmit(), WorkedExampleReply());
        fake.Send(reply, request.clientPort);
        fake.Send(reply, request.clientPort);
    });
    TIdSNTP& sntp =
        Client({kT1.Value(), kT4.Value(), kT1.Value() + kSecondDays, kT4.Value() + kSecondDays});
    EXPECT_TRUE(sntp.Ask().ServerTime());
    const TQueryOutcome second = sntp.Ask();
    EXPECT_TRUE(second.ServerTime());
    // The leftover copy echoes the first T1, so the second query refuses it by originate and then
    // takes its own reply.
    EXPECT_EQ(second.rejected.Of(TReplyRejection::WrongOriginate), 1u);
}

TEST_F(SntpQueryTest, SilenceAfterAReplyGivesNoReplyAndNoError) {
    bool answered = false;
    server.Serve([&answered](const TReceivedRequest& request, TFakeNtpServer& fake) {
        if (!answered) {
            answered = true;
            fake.Send(MakeReply(request.Transmit(), WorkedExampleReply()), request.clientPort);
        }
    });
    // The third reading is the silent query's T1.
    TIdSNTP& sntp = Client({kT1.Value(), kT4.Value(), kT1.Value() + kSecondDays});
    ExpectWorkedExampleValues(sntp.Ask());

    sntp.SetReceiveTimeout(kSilenceWaitMs);
    const TQueryOutcome silence = sntp.Ask();
    EXPECT_EQ(silence.reply, std::nullopt);
    EXPECT_EQ(silence.error, std::nullopt);
}

TEST_F(SntpQueryTest, DatagramsThatAreNotTheReplyDoNotStretchTheWait) {
    server.Serve([](const TReceivedRequest& request, TFakeNtpServer& fake) {
        // Originate {1, 2} matches no request, so every copy is refused.
        std::vector<std::uint8_t> junk = MakeReply({1, 2}, WorkedExampleReply());
        for (int i = 0; i < 5; ++i) {
            fake.Send(junk, request.clientPort);
        }
    });
    // Every reading of the wait clock is 2 s after the one before: the wait
    // of 5 s is over after the third datagram, however many more come.
    test::TSteppingMonotonicClock waitClock(2'000);
    TScriptedClock readings({kT1.Value()});
    // Built by hand to pass the stepping clock and a one-reading script with no arrival.
    TIdSNTP sntp(readings, zone, resolver, test::SystemDatagramSocket(), waitClock);
    sntp.SetHost(kServerName);
    sntp.SetPort(server.Port());
    sntp.SetReceiveTimeout(5'000);

    const TQueryOutcome result = sntp.Ask();
    EXPECT_EQ(result.reply, std::nullopt);
    // Three rejections, not five: the last two datagrams come after the wait is over and are never
    // counted.
    EXPECT_EQ(result.rejected.Of(TReplyRejection::WrongOriginate), 3u);
}

// --- Errors ----------------------------------------------------------------

TEST_F(SntpQueryTest, AHostThatDoesNotResolveIsASocketErrorAndSendsNothing) {
    TIdSNTP& sntp = Client();
    sntp.SetHost("no-such-host.test");
    const TQueryOutcome result = sntp.Ask();
    ASSERT_TRUE(result.error);
    // A host-not-found error carries a system code and text, no authentication part and an empty
    // detail.
    EXPECT_EQ(*result.error,
              (TQueryError{TQueryFailure::HostNotFound, TSystemError{11001, "Host not found."},
                           std::nullopt, ""}));
    // QueryErrorText joins the code and the text with CRLF.
    EXPECT_EQ(QueryErrorText(*result.error), "Socket Error # 11001\r\nHost not found.");
    // The socket is not opened when the lookup fails.
    EXPECT_FALSE(sntp.Active());
    // Nothing reaches the server within 50 ms.
    EXPECT_FALSE(server.NextRequest(kSilenceWaitMs).has_value());
}

TEST_F(SntpQueryTest, ATimeZoneThatCannotBeReadStopsTheQueryBeforeItSends) {
    TIdSNTP& sntp = Client();
    // The zone can no longer give its offset, so the request stamp cannot be encoded.
    zone.Set(std::nullopt);
    EXPECT_EQ(sntp.Ask().error, (TQueryError{.reason = TQueryFailure::NoTimeZone,
                                             .system = std::nullopt,
                                             .authentication = std::nullopt,
                                             .detail = {}}));
    EXPECT_FALSE(server.NextRequest(kSilenceWaitMs).has_value());
}

// The zone answers for the request and then fails while the reply is decoded.
class TZoneThatFailsAfter final : public ITimeZone {
public:
    explicit TZoneThatFailsAfter(int answers) : answers_(answers) {}
    std::optional<int> CurrentOffsetMinutes() override {
        // Post-decrement: with answers set to 2, the first two calls give 60 and every later call
        // gives nothing.
        return answers_-- > 0 ? std::optional<int>(kZoneMinutes) : std::nullopt;
    }
    // A query asks only for the offset now.
    std::optional<int> OffsetMinutesAt(std::int64_t) override { return std::nullopt; }

private:
    int answers_;
};

TEST_F(SntpQueryTest, ATimeZoneFailingWhileDecodingEndsTheQueryWithNoReply) {
    server.Serve(AnswerWith(WorkedExampleReply()));
    TZoneThatFailsAfter failing(2); // the request and the originate timestamp
    TScriptedClock readings({kT1.Value(), kT4.Value()});
    TIdSNTP sntp(readings, failing, resolver, test::SystemDatagramSocket(), steadyClock);
    sntp.SetHost(kServerName);
    sntp.SetPort(server.Port());
    sntp.SetReceiveTimeout(kAnswerWaitMs);

    const TQueryOutcome result = sntp.Ask();
    EXPECT_EQ(result.error, (TQueryError{.reason = TQueryFailure::NoTimeZone,
                                         .system = std::nullopt,
                                         .authentication = std::nullopt,
                                         .detail = {}}));
    EXPECT_EQ(result.reply, std::nullopt);
    // The request went out, so the server address is set despite the error.
    EXPECT_EQ(result.server, kLoopback);
    // The arrival was stamped: both readings of the clock were taken.
    EXPECT_EQ(readings.Reads(), 2u);
}

} // namespace
} // namespace quorvel
