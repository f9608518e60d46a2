#include "sntp/NtpMessage.h"

#include <gtest/gtest.h>

#include <numeric>

namespace quorvel {
namespace {

TEST(NtpMessageTest, ARequestIsTheClientByteZerosAndTheTransmitTimestampBigEndian) {
    const TNtpMessage request = BuildNtpRequest({0x0102'0304u, 0xA0B0'C0D0u});
    TNtpMessage expected{};
    expected[0] = 0x1B;
    const std::uint8_t transmit[] = {0x01, 0x02, 0x03, 0x04, 0xA0, 0xB0, 0xC0, 0xD0};
    std::copy(std::begin(transmit), std::end(transmit), expected.begin() + 40);
    EXPECT_EQ(request, expected);
}

TEST(NtpMessageTest, AReplyIsReadFromItsOffsets) {
    TNtpMessage message{};
    std::iota(message.begin(), message.end(), std::uint8_t{0x80});
    const TNtpReply reply = ReadNtpReply(message);
    EXPECT_EQ(reply.byte0, 0x80);
    EXPECT_EQ(reply.stratum, 0x81);
    EXPECT_EQ(reply.originate, (TNtpTimestamp{0x9899'9A9Bu, 0x9C9D'9E9Fu}));
    EXPECT_EQ(reply.receive, (TNtpTimestamp{0xA0A1'A2A3u, 0xA4A5'A6A7u}));
    EXPECT_EQ(reply.transmit, (TNtpTimestamp{0xA8A9'AAABu, 0xACAD'AEAFu}));
}

TEST(NtpMessageTest, TheLeapIndicatorIsTheTopTwoBits) {
    const std::pair<std::uint8_t, int> cases[] = {{0x00, 0}, {0x1C, 0}, {0x3F, 0},
                                                  {0x5C, 1}, {0x9C, 2}, {0xBF, 2},
                                                  {0xC0, 3}, {0xDC, 3}, {0xFF, 3}};
    for (const auto& [byte0, leap] : cases) {
        TNtpReply reply;
        reply.byte0 = byte0;
        EXPECT_EQ(reply.LeapIndicator(), leap) << int{byte0};
    }
}

} // namespace
} // namespace quorvel
