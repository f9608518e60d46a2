#pragma once

#include "nts/AesSivCmac.h"
#include "nts/NtsKeRecords.h"
#include "sntp/NtpAuthenticator.h"
#include "sntp/NtpMessage.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvel {

// NTP extension fields (RFC 7822), after the 48-byte header, each a 16-bit
// type and a 16-bit length that counts its own four bytes and is a multiple
// of four; the body is padded with zeros to it:
//
//   +-------------------------------+-------------------------------+
//   |          field type           |     length (header + body)    |
//   +-------------------------------+-------------------------------+
//   |                          body ...                             |
//
// The authenticator's body (RFC 8915 section 5.6): nonce length, ciphertext
// length (16 bits each), then the nonce and the ciphertext, each padded to
// four bytes. It authenticates everything before it: the header and every
// field that precedes it, as one piece of associated data.
inline constexpr std::uint16_t kNtsUniqueIdentifierField = 0x0104;
inline constexpr std::uint16_t kNtsCookieField = 0x0204;
inline constexpr std::uint16_t kNtsCookiePlaceholderField = 0x0304;
inline constexpr std::uint16_t kNtsAuthenticatorField = 0x0404;
inline constexpr std::size_t kExtensionFieldHeaderSize = 4;
inline constexpr std::size_t kNtsUniqueIdentifierSize = 32;
inline constexpr std::size_t kNtsNonceSize = 16;
// The kiss code of a server that could not use the cookie.
inline constexpr std::uint32_t kNtsNakKiss = 0x4E54534E; // "NTSN"

struct TNtsRequestParts {
    std::span<const std::uint8_t> uniqueId;
    const TNtsCookie& cookie;
    // One more cookie comes back for each; there is always at least one.
    std::size_t placeholders = 1;
    const TSivKey& clientToServerKey;
    std::span<const std::uint8_t> nonce;
};

// The header as given, then the unique identifier, the cookie, the
// placeholders and the authenticator over them all, which encrypts nothing.
std::vector<std::uint8_t> BuildNtsRequest(std::span<const std::uint8_t, kNtpMessageSize> header,
                                          const TNtsRequestParts& parts);

// Checks a reply against the request with uniqueId: the identifier
// matches, and the authenticator verifies with the server-to-client key.
// Only then are the cookies it encrypts appended to newCookies; otherwise
// newCookies is left as it was. A NAK is CookieRefused only under our
// identifier and with no authenticator.
TAuthenticity CheckNtsReply(std::span<const std::uint8_t> datagram,
                            std::span<const std::uint8_t> uniqueId,
                            const TSivKey& serverToClientKey, std::vector<TNtsCookie>& newCookies);

} // namespace quorvel
