/*
 * Pins the wire layout of an NTP message. Building a request puts the client byte first and the
 * transmit timestamp big-endian at offset 40. Reading a reply takes each field from its fixed
 * offset. The byte-0 accessors and the 16.16 conversion are checked on edge values.
 */
#include "sntp/NtpMessage.h"

#include <gtest/gtest.h>

#include <numeric>

namespace quorvel {
namespace {

TEST(NtpMessageTest, ARequestIsTheClientByteZerosAndTheTransmitTimestampBigEndian) {
    // Every byte of both words differs, so a swapped word or a wrong byte order shows in the
    // comparison.
    const TNtpMessage request = BuildNtpRequest({0x0102'0304u, 0xA0B0'C0D0u});
    TNtpMessage expected{};
    // The only nonzero byte before the timestamp; its low three bits give mode 3, as the mode test
    // below confirms.
    expected[0] = 0x1B;
    const std::uint8_t transmit[] = {0x01, 0x02, 0x03, 0x04, 0xA0, 0xB0, 0xC0, 0xD0};
    std::copy(std::begin(transmit), std::end(transmit), expected.begin() + 40);
    EXPECT_EQ(request, expected);
}

TEST(NtpMessageTest, AReplyIsReadFromItsOffsets) {
    TNtpMessage message{};
    // Filling bytes with 0x80, 0x81 and so on makes each expected field spell out its own offset,
    // for example rootDelay at offset 4 reads 0x84858687.
    std::iota(message.begin(), message.end(), std::uint8_t{0x80});
    const TNtpReply reply = ReadNtpReply(message);
    EXPECT_EQ(reply.byte0, 0x80);
    EXPECT_EQ(reply.stratum, 0x81);
    EXPECT_EQ(reply.rootDelay, 0x8485'8687u);
    EXPECT_EQ(reply.rootDispersion, 0x8889'8A8Bu);
    EXPECT_EQ(reply.referenceId, 0x8C8D'8E8Fu);
    EXPECT_EQ(reply.originate, (TNtpTimestamp{0x9899'9A9Bu, 0x9C9D'9E9Fu}));
    EXPECT_EQ(reply.receive, (TNtpTimestamp{0xA0A1'A2A3u, 0xA4A5'A6A7u}));
    EXPECT_EQ(reply.transmit, (TNtpTimestamp{0xA8A9'AAABu, 0xACAD'AEAFu}));
}

TEST(NtpMessageTest, TheLeapIndicatorIsTheTopTwoBits) {
    // 0x1C and 0x3F keep the top two bits clear and give 0 despite other bits set; 0x5C has top
    // bits 01, giving 1.
    const std::pair<std::uint8_t, int> cases[] = {{0x00, 0}, {0x1C, 0}, {0x3F, 0},
                                                  {0x5C, 1}, {0x9C, 2}, {0xBF, 2},
                                                  {0xC0, 3}, {0xDC, 3}, {0xFF, 3}};
    for (const auto& [byte0, leap] : cases) {
        TNtpReply reply;
        reply.byte0 = byte0;
        EXPECT_EQ(reply.LeapIndicator(), leap) << int{byte0};
    }
}

TEST(NtpMessageTest, TheModeIsTheLowThreeBits) {
    const std::pair<std::uint8_t, int> cases[] = {{0x00, 0}, {0x1B, 3}, {0x1C, 4}, {0x24, 4},
                                                  {0xDC, 4}, {0x1D, 5}, {0xFF, 7}, {0xF8, 0}};
    for (const auto& [byte0, mode] : cases) {
        TNtpReply reply;
        reply.byte0 = byte0;
        EXPECT_EQ(reply.Mode(), mode) << int{byte0};
    }
}

TEST(NtpMessageTest, RootDelayAndDispersionAreUnsigned16Dot16Seconds) {
    // Each word is an exact binary fraction over 65536, so exact double equality holds, for
    // example 0x00018000 is 98304/65536 = 1.5.
    const std::pair<std::uint32_t, double> cases[] = {
        {0, 0.0},
        {1, 1.0 / 65'536},
        {0x0000'8000u, 0.5},
        {0x0001'0000u, 1.0},
        {0x0001'8000u, 1.5},
        // The top bit is no sign: a server far from any reference.
        {0x8000'0000u, 32'768.0},
        {0xFFFF'FFFFu, 65'535.0 + 65'535.0 / 65'536}};
    for (const auto& [word, seconds] : cases) {
        EXPECT_EQ(NtpShortSeconds(word), seconds) << word;
    }
}

} // namespace
} // namespace quorvel
