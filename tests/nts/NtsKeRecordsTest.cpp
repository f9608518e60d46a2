#include "nts/NtsKeRecords.h"
#include "nts/NtsError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

using TBytes = std::vector<std::uint8_t>;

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

const TBytes kProtocol = Record(0x8001, {0, 0});
const TBytes kAead = Record(0x0004, {0, 15});
const TBytes kEnd = Record(0x8000, {});
TBytes Cookie(std::uint8_t fill) {
    return Record(0x0005, TBytes(24, fill));
}

TEST(NtsKeRecordsTest, TheRequestAsksForNtpv4AndAesSivAndEnds) {
    EXPECT_EQ(BuildNtsKeRequest(), Join({kProtocol, kAead, kEnd}));
}

TEST(NtsKeRecordsTest, AnAnswerGivesItsCookiesServerAndPortInOrder) {
    const TBytes answer =
        Join({kProtocol, kAead, Cookie(1), Record(0x0006, {'n', 't', 's', '.', 'e', 'x'}),
              Record(0x8007, {0x12, 0x34}), Cookie(2), Record(0x4321, {9, 9}), kEnd});
    const std::optional<TNtsKeResponse> response = ParseNtsKeResponse(answer);
    ASSERT_TRUE(response);
    ASSERT_EQ(response->cookies.size(), 2u);
    EXPECT_EQ(response->cookies[0], TBytes(24, 1));
    EXPECT_EQ(response->cookies[1], TBytes(24, 2));
    EXPECT_EQ(response->ntpServer, "nts.ex");
    EXPECT_EQ(response->ntpPort, 0x1234);

    const std::optional<TNtsKeResponse> plain =
        ParseNtsKeResponse(Join({kProtocol, kAead, Cookie(1), kEnd}));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->ntpServer);
    EXPECT_FALSE(plain->ntpPort);
}

TEST(NtsKeRecordsTest, NoAnswerUntilItsEndHasComeWhole) {
    const TBytes answer = Join({kProtocol, kAead, Cookie(1), kEnd});
    for (std::size_t size = 0; size < answer.size(); ++size) {
        EXPECT_FALSE(ParseNtsKeResponse(std::span(answer).first(size))) << size;
    }
    EXPECT_TRUE(ParseNtsKeResponse(answer));
}

TEST(NtsKeRecordsTest, NoMoreThanEightCookiesAreKept) {
    TBytes answer = Join({kProtocol, kAead});
    for (std::uint8_t i = 0; i < 12; ++i) {
        answer = Join({answer, Cookie(i)});
    }
    answer = Join({answer, kEnd});
    EXPECT_EQ(ParseNtsKeResponse(answer)->cookies.size(), kNtsMaxCookies);
}

struct TRefusal {
    const char* name;
    TBytes answer;
    std::string words;
};

class NtsKeRefusalTest : public testing::TestWithParam<TRefusal> {};

TEST_P(NtsKeRefusalTest, EndsTheExchangeWithItsReason) {
    try {
        ParseNtsKeResponse(GetParam().answer);
        FAIL() << "accepted";
    } catch (const ENtsError& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().words);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, NtsKeRefusalTest,
    testing::Values(
        TRefusal{"Error", Join({Record(0x8002, {0, 1}), kEnd}),
                 "the server found the request malformed"},
        TRefusal{"UnknownError", Join({kProtocol, Record(0x8002, {0, 9}), kEnd}),
                 "the server reported error 9"},
        TRefusal{"Warning", Join({kProtocol, kAead, Record(0x8003, {0, 7}), Cookie(1), kEnd}),
                 "the server sent warning 7"},
        TRefusal{"UnknownCritical", Join({kProtocol, kAead, Record(0x8042, {}), Cookie(1), kEnd}),
                 "the server sent a critical record of unknown type 66"},
        TRefusal{"NoProtocol", Join({kAead, Cookie(1), kEnd}), "the server agreed to no NTPv4"},
        TRefusal{"EmptyProtocol", Join({Record(0x8001, {}), kAead, Cookie(1), kEnd}),
                 "the server agreed to no NTPv4"},
        TRefusal{"OtherProtocol", Join({Record(0x8001, {0x80, 0}), kAead, Cookie(1), kEnd}),
                 "the server agreed to no NTPv4"},
        TRefusal{"OtherAead", Join({kProtocol, Record(0x0004, {0, 16}), Cookie(1), kEnd}),
                 "the server agreed to no algorithm for authentication"},
        TRefusal{"NoAead", Join({kProtocol, Cookie(1), kEnd}),
                 "the server agreed to no algorithm for authentication"},
        TRefusal{"NoCookie", Join({kProtocol, kAead, kEnd}), "the server sent no cookie"},
        TRefusal{"OddProtocolBody", Join({Record(0x8001, {0}), kAead, Cookie(1), kEnd}),
                 "the server's next protocol record is malformed"},
        TRefusal{"ServerNotAName",
                 Join({kProtocol, kAead, Cookie(1), Record(0x0006, {'a', ' ', 'b'}), kEnd}),
                 "the server named an NTP server that is no host name"},
        TRefusal{"PortZero", Join({kProtocol, kAead, Cookie(1), Record(0x0007, {0, 0}), kEnd}),
                 "the server named port 0 for NTP"}),
    [](const testing::TestParamInfo<TRefusal>& param) { return param.param.name; });

} // namespace
} // namespace quorvel
