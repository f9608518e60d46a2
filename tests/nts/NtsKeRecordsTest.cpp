/*
 * Tests how NTS key exchange requests are built and how answers are read. ParseNtsKeResponse has
 * three outcomes: incomplete until the end record has arrived whole, a response with cookies and
 * an optional server and port, or a failure with a reason and the server's code. Records are built
 * by hand as a big-endian type, a big-endian body length, then the body. Each refusal case is a
 * small record sequence named after the rule it breaks.
 */
#include "nts/NtsKeRecords.h"
#include "nts/NtsError.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace quorvel {
namespace {

using TBytes = std::vector<std::uint8_t>;

// Both header values are read before the insert. Record(0x0005, 24 bytes) gives 00 05 00 18
// followed by the body.
TBytes Record(std::uint16_t type, TBytes body) {
    body.insert(body.begin(),
                {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type),
                 static_cast<std::uint8_t>(body.size() >> 8),
                 static_cast<std::uint8_t>(body.size())});
    return body;
}

TBytes Join(std::initializer_list<TBytes> parts) {
    TBytes joined;
    for (const TBytes& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

// The three records the built request must equal exactly, in this order.
const TBytes kProtocol = Record(0x8001, {0, 0});
const TBytes kAead = Record(0x0004, {0, 15});
const TBytes kEnd = Record(0x8000, {});
// 24 bytes of one fill value, so that cookies can be told apart and checked for order.
TBytes Cookie(std::uint8_t fill) {
    return Record(0x0005, TBytes(24, fill));
}

TEST(NtsKeRecordsTest, TheRequestAsksForNtpv4AndAesSivAndEnds) {
    EXPECT_EQ(BuildNtsKeRequest(), Join({kProtocol, kAead, kEnd}));
}

// The unknown non-critical record 0x4321 is skipped. The port record is still read with its top
// bit set, 0x8007. Cookies keep their order even with other records between them.
TEST(NtsKeRecordsTest, AnAnswerGivesItsCookiesServerAndPortInOrder) {
    const TBytes answer =
        Join({kProtocol, kAead, Cookie(1), Record(0x0006, {'n', 't', 's', '.', 'e', 'x'}),
              Record(0x8007, {0x12, 0x34}), Cookie(2), Record(0x4321, {9, 9}), kEnd});
    const TNtsKeParse parsed = ParseNtsKeResponse(answer);
    const TNtsKeResponse* response = std::get_if<TNtsKeResponse>(&parsed);
    ASSERT_TRUE(response);
    ASSERT_EQ(response->cookies.size(), 2u);
    EXPECT_EQ(response->cookies[0], TBytes(24, 1));
    EXPECT_EQ(response->cookies[1], TBytes(24, 2));
    EXPECT_EQ(response->ntpServer, "nts.ex");
    EXPECT_EQ(response->ntpPort, 0x1234);

    const TNtsKeParse plainParsed = ParseNtsKeResponse(Join({kProtocol, kAead, Cookie(1), kEnd}));
    const TNtsKeResponse* plain = std::get_if<TNtsKeResponse>(&plainParsed);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->ntpServer);
    EXPECT_FALSE(plain->ntpPort);
}

// Every strict prefix counts as incomplete, including cuts inside a record header and the last
// byte of the end record.
TEST(NtsKeRecordsTest, NoAnswerUntilItsEndHasComeWhole) {
    const TBytes answer = Join({kProtocol, kAead, Cookie(1), kEnd});
    for (std::size_t size = 0; size < answer.size(); ++size) {
        EXPECT_TRUE(std::holds_alternative<TNtsKeIncomplete>(
            ParseNtsKeResponse(std::span(answer).first(size))))
            << size;
    }
    EXPECT_TRUE(std::holds_alternative<TNtsKeResponse>(ParseNtsKeResponse(answer)));
}

// Twelve cookies are sent. The extra ones are dropped without refusing the answer.
TEST(NtsKeRecordsTest, NoMoreThanEightCookiesAreKept) {
    TBytes answer = Join({kProtocol, kAead});
    for (std::uint8_t i = 0; i < 12; ++i) {
        answer = Join({answer, Cookie(i)});
    }
    answer = Join({answer, kEnd});
    EXPECT_EQ(std::get<TNtsKeResponse>(ParseNtsKeResponse(answer)).cookies.size(), kNtsMaxCookies);
}

struct TRefusal {
    const char* name;
    TBytes answer;
    TNtsFailureReason reason;
    // Stays 0 for reasons that carry no code from the server.
    std::uint16_t code = 0;
};

class NtsKeRefusalTest : public testing::TestWithParam<TRefusal> {};

TEST_P(NtsKeRefusalTest, EndsTheExchangeWithItsReason) {
    const TNtsKeParse parsed = ParseNtsKeResponse(GetParam().answer);
    const TNtsFailure* failure = std::get_if<TNtsFailure>(&parsed);
    ASSERT_TRUE(failure) << "accepted";
    EXPECT_EQ(failure->reason, GetParam().reason);
    EXPECT_EQ(failure->code, GetParam().code);
}

// Each reason has words of its own, with the host and the peer's number.
TEST(NtsKeRefusalWordsTest, NameTheHostAndWhatTheServerSaid) {
    // The five fields, as used here: reason, host, record name, server code, and the NTP server's
    // name. Error code 1 gets its own words, while a warning just gives its number.
    EXPECT_EQ(NtsFailureText({TNtsFailureReason::ServerError, "nts.test", {}, 1, {}}),
              "NTS key exchange with nts.test failed: the server found the request malformed");
    EXPECT_EQ(NtsFailureText({TNtsFailureReason::ServerWarning, "nts.test", {}, 7, {}}),
              "NTS key exchange with nts.test failed: the server sent warning 7");
    EXPECT_EQ(
        NtsFailureText({TNtsFailureReason::MalformedRecord, "nts.test", "next protocol", 0, {}}),
        "NTS key exchange with nts.test failed: the server's next protocol record is "
        "malformed");
    EXPECT_EQ(NtsFailureText(
                  {TNtsFailureReason::NtpServerNotFound, "nts.example", {}, 0, "nts2.example"}),
              "the NTP server nts2.example named by the key exchange of nts.example could not "
              "be found");
}

// An error record ends the exchange even before the protocol record, and an unknown code 9 is
// still ServerError. A warning refuses even when a cookie follows. For critical type 0x8042 the
// code is 66, which is 0x42, the type without its top bit. A one-byte protocol body is
// MalformedRecord rather than NoNtpv4.
INSTANTIATE_TEST_SUITE_P(
    Answers, NtsKeRefusalTest,
    testing::Values(
        TRefusal{"Error", Join({Record(0x8002, {0, 1}), kEnd}), TNtsFailureReason::ServerError, 1},
        TRefusal{"UnknownError", Join({kProtocol, Record(0x8002, {0, 9}), kEnd}),
                 TNtsFailureReason::ServerError, 9},
        TRefusal{"Warning", Join({kProtocol, kAead, Record(0x8003, {0, 7}), Cookie(1), kEnd}),
                 TNtsFailureReason::ServerWarning, 7},
        TRefusal{"UnknownCritical", Join({kProtocol, kAead, Record(0x8042, {}), Cookie(1), kEnd}),
                 TNtsFailureReason::UnknownCriticalRecord, 66},
        TRefusal{"NoProtocol", Join({kAead, Cookie(1), kEnd}), TNtsFailureReason::NoNtpv4},
        TRefusal{"EmptyProtocol", Join({Record(0x8001, {}), kAead, Cookie(1), kEnd}),
                 TNtsFailureReason::NoNtpv4},
        TRefusal{"OtherProtocol", Join({Record(0x8001, {0x80, 0}), kAead, Cookie(1), kEnd}),
                 TNtsFailureReason::NoNtpv4},
        TRefusal{"OtherAead", Join({kProtocol, Record(0x0004, {0, 16}), Cookie(1), kEnd}),
                 TNtsFailureReason::NoAlgorithm},
        TRefusal{"NoAead", Join({kProtocol, Cookie(1), kEnd}), TNtsFailureReason::NoAlgorithm},
        TRefusal{"NoCookie", Join({kProtocol, kAead, kEnd}), TNtsFailureReason::NoCookie},
        TRefusal{"EmptyCookie", Join({kProtocol, kAead, Record(0x0005, {}), kEnd}),
                 TNtsFailureReason::EmptyCookie},
        TRefusal{"OddProtocolBody", Join({Record(0x8001, {0}), kAead, Cookie(1), kEnd}),
                 TNtsFailureReason::MalformedRecord},
        TRefusal{"ServerNotAName",
                 Join({kProtocol, kAead, Cookie(1), Record(0x0006, {'a', ' ', 'b'}), kEnd}),
                 TNtsFailureReason::NtpServerNotAHostName},
        TRefusal{"PortZero", Join({kProtocol, kAead, Cookie(1), Record(0x0007, {0, 0}), kEnd}),
                 TNtsFailureReason::NtpPortZero}),
    [](const testing::TestParamInfo<TRefusal>& param) { return param.param.name; });

} // namespace
} // namespace quorvel
