#pragma once

#include "sntp/NtpTimestamp.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvel {

// The one message exchanged with a time server, 48 bytes, every field
// big-endian; each timestamp is a seconds word followed by a fraction word.
//
//   offset  0       1       2       3
//        0  +-------+-------+-------+-------+
//           |LI VN M|stratum| poll  |precisn|   byte 0: LI bits 7-6, version 5-3, mode 2-0
//        4  +-------+-------+-------+-------+
//           |          root delay           |
//        8  +-------------------------------+
//           |        root dispersion        |
//       12  +-------------------------------+
//           |     reference identifier      |
//       16  +-------------------------------+
//           |  reference timestamp (16, 20) |
//       24  +-------------------------------+
//           |  originate timestamp (24, 28) |   the server's copy of our transmit timestamp
//       32  +-------------------------------+
//           |  receive timestamp   (32, 36) |   when the server got the request
//       40  +-------------------------------+
//           |  transmit timestamp  (40, 44) |   when the server sent the reply
//       48  +-------------------------------+
inline constexpr std::size_t kNtpMessageSize = 48;
inline constexpr std::size_t kNtpModeVersionLeapOffset = 0;
inline constexpr std::size_t kNtpStratumOffset = 1;
inline constexpr std::size_t kNtpRootDelayOffset = 4;
inline constexpr std::size_t kNtpRootDispersionOffset = 8;
inline constexpr std::size_t kNtpReferenceIdOffset = 12;
inline constexpr std::size_t kNtpOriginateSecondsOffset = 24;
inline constexpr std::size_t kNtpOriginateFractionOffset = 28;
inline constexpr std::size_t kNtpReceiveSecondsOffset = 32;
inline constexpr std::size_t kNtpReceiveFractionOffset = 36;
inline constexpr std::size_t kNtpTransmitSecondsOffset = 40;
inline constexpr std::size_t kNtpTransmitFractionOffset = 44;

// Leap indicator 0, version 3, mode 3 (client).
inline constexpr std::uint8_t kNtpRequestByte0 = 0x1B;
// Leap indicator 0, version 4, mode 3: extension fields are NTPv4's.
inline constexpr std::uint8_t kNtpV4RequestByte0 = 0x23;
// Leap indicator 3: the server's clock is not synchronised.
inline constexpr int kNtpLeapAlarm = 3;
// The mode of a server's answer to a client.
inline constexpr int kNtpModeServer = 4;

using TNtpMessage = std::array<std::uint8_t, kNtpMessageSize>;

struct TNtpReply {
    std::uint8_t byte0 = 0;
    std::uint8_t stratum = 0;
    // The server's round trip to its reference, and how far its clock may
    // have drifted from it: unsigned 16.16 fixed-point seconds.
    std::uint32_t rootDelay = 0;
    std::uint32_t rootDispersion = 0;
    // At stratum 0 four ASCII letters, the kiss code, saying why the server
    // will not give its time; at stratum 1 a clock source, above it an address.
    std::uint32_t referenceId = 0;
    TNtpTimestamp originate;
    TNtpTimestamp receive;
    TNtpTimestamp transmit;

    int LeapIndicator() const { return byte0 >> 6; }
    int Version() const { return (byte0 >> 3) & 0x07; }
    int Mode() const { return byte0 & 0x07; }
};

std::uint32_t ReadBigEndian32(std::span<const std::uint8_t, kNtpMessageSize> message,
                              std::size_t offset);
void WriteBigEndian32(std::span<std::uint8_t, kNtpMessageSize> message, std::size_t offset,
                      std::uint32_t value);

// A 16.16 fixed-point word (root delay, root dispersion) in seconds.
inline double NtpShortSeconds(std::uint32_t word) {
    return static_cast<double>(word) / 65'536.0;
}

TNtpMessage BuildNtpRequest(TNtpTimestamp transmit);
TNtpReply ReadNtpReply(std::span<const std::uint8_t, kNtpMessageSize> message);

} // namespace quorvel
