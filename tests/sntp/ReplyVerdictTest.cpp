// Whole stamp sets through the reply handling: whether the reply is believed,
// why not, and the bound the hint then gives its offset.
#include "sntp/IdSNTP.h"
#include "sntp/QueryHint.h"
#include "tests/support/FakeNtpServer.h"
#include "tests/support/Fakes.h"
#include "tests/support/SystemSockets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace quorvel {
namespace {

constexpr TIPAddress kServer = MakeIPv4Address(127, 0, 0, 1);
constexpr std::uint16_t kServerPort = 123;
constexpr TDateTime kBase = 46'000.5;
constexpr double kUsDays = 1.0 / 86'400'000'000.0;
// A receive stamp of all zero bits, as a server that never set it sends.
constexpr std::int64_t kZeroStamp = INT64_MIN;

class TReplyHandling final : public TIdSNTP {
public:
    using TIdSNTP::TakeDatagram;
    using TIdSNTP::TIdSNTP;
    using TIdSNTP::TSentRequest;
};

// Stamps in microseconds after kBase; the server's are on its own clock.
struct TVerdictCase {
    const char* name;
    std::int64_t t1Us, t2Us, t3Us, t4Us;
    std::uint8_t byte0;
    TUnusableReply verdict;
    // For a usable reply, the hint's offset and bound.
    const char* offsetText;
};

void PrintTo(const TVerdictCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplyVerdictTest : public ::testing::TestWithParam<TVerdictCase> {};

TEST_P(ReplyVerdictTest, BelievesOnlyStampsThatCanBeTrueAndBoundsTheirOffset) {
    const TVerdictCase& c = GetParam();
    const auto at = [](std::int64_t us) { return kBase + static_cast<double>(us) * kUsDays; };
    test::TFixedTimeZone zone(0);
    test::TScriptedClock clock({at(c.t4Us)});
    test::TFakeResolver resolver;
    test::TFakeMonotonicClock waitClock;
    TReplyHandling sntp(clock, zone, resolver, test::SystemDatagramSocket(), waitClock);
    const TNtpTimestamp transmit = EncodeNtpTimestamp(at(c.t1Us), zone);

    test::TReplyContent content;
    content.byte0 = c.byte0;
    content.receive = c.t2Us == kZeroStamp ? TNtpTimestamp{} : EncodeNtpTimestamp(at(c.t2Us), zone);
    content.transmit = EncodeNtpTimestamp(at(c.t3Us), zone);
    const std::vector<std::uint8_t> datagram = test::MakeReply(transmit, content);
    const auto taken = sntp.TakeDatagram(datagram, {kServer, kServerPort, transmit});

    const TNtpSample* reply = std::get_if<TNtpSample>(&taken);
    ASSERT_NE(reply, nullptr) << "not taken as the reply";
    EXPECT_EQ(reply->unusable, c.verdict);
    EXPECT_EQ(reply->usable, c.verdict == TUnusableReply::None);
    if (c.verdict != TUnusableReply::None) {
        return;
    }
    // The server's time as the reply came, whatever the path: T4 + offset.
    const double offsetUs = ((c.t2Us - c.t1Us) + (c.t3Us - c.t4Us)) / 2.0;
    EXPECT_NEAR(reply->serverTime, at(c.t4Us) + offsetUs * kUsDays, kUsDays);
    TQuerySummary summary;
    summary.host = "time.test";
    summary.result = TQueryResult::Usable;
    summary.reply.emplace().offsetDays = reply->offsetDays;
    summary.reply->roundTripDays = reply->roundTripDays;
    const std::string hint = QueryHintText(summary, TDateTimeFormatSettings{});
    const std::size_t begin = hint.find("local clock");
    ASSERT_NE(begin, std::string::npos) << hint;
    // The offset's part ends where the authentication's begins.
    EXPECT_EQ(hint.substr(begin, hint.find(", not authenticated") - begin), c.offsetText);
}

constexpr std::uint8_t kV3 = 0x1C;
constexpr std::uint8_t kV4 = 0x24;
constexpr std::uint8_t kV1 = 0x0C;

INSTANTIATE_TEST_SUITE_P(
    StampSets, ReplyVerdictTest,
    ::testing::Values(
        // 200 ms each way to a server on our time: the arrival is its time now.
        TVerdictCase{"SymmetricSlowPath", 0, 200'000, 200'000, 400'000, kV4, TUnusableReply::None,
                     "local clock on time (\u00B1 0.200 s)"},
        TVerdictCase{"LocalClockHalfASecondSlow", 0, 520'000, 521'000, 41'000, kV3,
                     TUnusableReply::None, "local clock 0.500 s slow (\u00B1 0.020 s)"},
        TVerdictCase{"VersionOne", 0, 520'000, 521'000, 41'000, kV1, TUnusableReply::None,
                     "local clock 0.500 s slow (\u00B1 0.020 s)"},
        // A hair below zero is the stamps' rounding, not a fault.
        TVerdictCase{"ARoundTripOfMinusAMicrosecond", 0, 100'000, 100'001, 0, kV4,
                     TUnusableReply::None, "local clock 0.100 s slow (\u00B1 0.001 s)"},
        // Stamps 0.3 s apart with no time on the local side: no exchange
        // takes less than nothing, and half its size would be the doubt.
        TVerdictCase{"NegativeRoundTrip", 0, 0, 300'000, 0, kV4, TUnusableReply::NegativeRoundTrip,
                     ""},
        TVerdictCase{"TenMicrosecondsBelowZero", 0, 100'000, 100'010, 0, kV4,
                     TUnusableReply::NegativeRoundTrip, ""},
        TVerdictCase{"ZeroReceiveStamp", 0, kZeroStamp, 200'000, 400'000, kV4,
                     TUnusableReply::NoReceiveTime, ""},
        TVerdictCase{"TransmitBeforeReceive", 0, 300'000, 200'000, 600'000, kV4,
                     TUnusableReply::TransmitBeforeReceive, ""},
        TVerdictCase{"VersionFive", 0, 200'000, 200'000, 400'000, 0x2C,
                     TUnusableReply::UnknownVersion, ""}),
    [](const ::testing::TestParamInfo<TVerdictCase>& param) { return param.param.name; });

} // namespace
} // namespace quorvel
