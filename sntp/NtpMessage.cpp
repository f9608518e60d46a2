/*
 * Packs and unpacks the 48-byte NTP message. Two helpers move big-endian 32-bit words at a byte
 * offset. BuildNtpRequest fills a zeroed client request with only byte 0 and the transmit
 * timestamp, and ReadNtpReply lifts the header fields into a TNtpReply. Every offset must leave
 * four bytes inside the fixed-size span.
 */
#include "sntp/NtpMessage.h"

namespace quorvel {

std::uint32_t ReadBigEndian32(std::span<const std::uint8_t, kNtpMessageSize> message,
                              std::size_t offset) {
    // Most significant byte first: bytes 0x12 0x34 0x56 0x78 give 0x12345678.
    return static_cast<std::uint32_t>(message[offset]) << 24 |
           static_cast<std::uint32_t>(message[offset + 1]) << 16 |
           static_cast<std::uint32_t>(message[offset + 2]) << 8 |
           static_cast<std::uint32_t>(message[offset + 3]);
}

void WriteBigEndian32(std::span<std::uint8_t, kNtpMessageSize> message, std::size_t offset,
                      std::uint32_t value) {
    // Each cast to uint8_t keeps only the low eight bits of its shift.
    message[offset] = static_cast<std::uint8_t>(value >> 24);
    message[offset + 1] = static_cast<std::uint8_t>(value >> 16);
    message[offset + 2] = static_cast<std::uint8_t>(value >> 8);
    message[offset + 3] = static_cast<std::uint8_t>(value);
}

TNtpMessage BuildNtpRequest(TNtpTimestamp transmit) {
    // Value-initialised, so every field but byte 0 and the transmit timestamp stays zero,
    // originate and receive included.
    TNtpMessage request{};
    request[kNtpModeVersionLeapOffset] = kNtpRequestByte0;
    WriteBigEndian32(request, kNtpTransmitSecondsOffset, transmit.seconds);
    WriteBigEndian32(request, kNtpTransmitFractionOffset, transmit.fraction);
    return request;
}

TNtpReply ReadNtpReply(std::span<const std::uint8_t, kNtpMessageSize> message) {
    TNtpReply reply;
    // Byte 0 is kept whole; TNtpReply's accessors split the leap indicator, version and mode out
    // of it.
    reply.byte0 = message[kNtpModeVersionLeapOffset];
    reply.stratum = message[kNtpStratumOffset];
    reply.rootDelay = ReadBigEndian32(message, kNtpRootDelayOffset);
    reply.rootDispersion = ReadBigEndian32(message, kNtpRootDispersionOffset);
    reply.referenceId = ReadBigEndian32(message, kNtpReferenceIdOffset);
    reply.originate = {ReadBigEndian32(message, kNtpOriginateSecondsOffset),
                       ReadBigEndian32(message, kNtpOriginateFractionOffset)};
    reply.receive = {ReadBigEndian32(message, kNtpReceiveSecondsOffset),
                     ReadBigEndian32(message, kNtpReceiveFractionOffset)};
    reply.transmit = {ReadBigEndian32(message, kNtpTransmitSecondsOffset),
                      ReadBigEndian32(message, kNtpTransmitFractionOffset)};
    return reply;
}

} // namespace quorvel
