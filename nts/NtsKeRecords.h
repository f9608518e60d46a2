#pragma once

#include "nts/NtsError.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quorvel {

// The NTS key exchange's records (RFC 8915 section 4), each a 16-bit type
// whose top bit marks it critical, a 16-bit body length, then the body:
//
//   +-+-----------------------------+-------------------------------+
//   |C|        record type          |          body length          |
//   +-+-----------------------------+-------------------------------+
//   |                 body (body length bytes)                  ... |
inline constexpr std::uint16_t kNtsKeCritical = 0x8000;
inline constexpr std::uint16_t kNtsKeEndOfMessage = 0;
inline constexpr std::uint16_t kNtsKeNextProtocol = 1;
inline constexpr std::uint16_t kNtsKeError = 2;
inline constexpr std::uint16_t kNtsKeWarning = 3;
inline constexpr std::uint16_t kNtsKeAeadAlgorithm = 4;
inline constexpr std::uint16_t kNtsKeNewCookie = 5;
inline constexpr std::uint16_t kNtsKeNtpv4Server = 6;
inline constexpr std::uint16_t kNtsKeNtpv4Port = 7;
inline constexpr std::size_t kNtsKeRecordHeaderSize = 4;
inline constexpr std::uint16_t kNtsProtocolNtpv4 = 0;
inline constexpr std::uint16_t kNtsKeDefaultPort = 4460;
// RFC 8915 asks a client to keep eight cookies; more is a server's mistake.
inline constexpr std::size_t kNtsMaxCookies = 8;

using TNtsCookie = std::vector<std::uint8_t>;

// What the server's answer settled, once it passed every check.
struct TNtsKeResponse {
    std::vector<TNtsCookie> cookies;
    // Where the NTP requests go when the server names another place than
    // itself and port 123.
    std::optional<std::string> ntpServer;
    std::optional<std::uint16_t> ntpPort;
};

// The client's one request: NTPv4, AEAD_AES_SIV_CMAC_256, end of message.
std::vector<std::uint8_t> BuildNtsKeRequest();

// No end-of-message record has come yet.
struct TNtsKeIncomplete {};
// The server's answer so far: incomplete, complete, or the reason it cannot
// be used (its host left for the caller to fill in).
using TNtsKeParse = std::variant<TNtsKeIncomplete, TNtsKeResponse, TNtsFailure>;

// Reads the server's records from the start of what came so far. Fails on
// an error or warning from the server, a record cut short by its own
// length, a critical record of a kind it does not know, a protocol or
// algorithm other than the one asked for, or no cookie.
TNtsKeParse ParseNtsKeResponse(std::span<const std::uint8_t> received);

} // namespace quorvel
