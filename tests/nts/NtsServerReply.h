#pragma once

// A server's side of NTS, as far as the client's tests need it: replies
// sealed the way RFC 8915 has a server seal them.
#include "nts/AesSivCmac.h"
#include "nts/NtsExtensionFields.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvel::test {

inline void AppendWord(std::vector<std::uint8_t>& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

inline void AppendField(std::vector<std::uint8_t>& out, std::uint16_t type,
                        std::span<const std::uint8_t> body) {
    const std::size_t padded = (body.size() + 3) / 4 * 4;
    AppendWord(out, type);
    AppendWord(out, 4 + padded);
    const std::size_t at = out.size();
    out.resize(at + padded, 0);
    std::copy(body.begin(), body.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// The header given, and the fields a server sends after it: the
// identifier, then the authenticator over both, which encrypts the new
// cookies, and after them any bytes of a faulty server's.
inline std::vector<std::uint8_t> SealedReplyTo(std::vector<std::uint8_t> reply,
                                               std::span<const std::uint8_t> uniqueId,
                                               const TSivKey& serverToClient,
                                               const std::vector<TNtsCookie>& cookies,
                                               const std::vector<std::uint8_t>& rawTail = {}) {
    AppendField(reply, kNtsUniqueIdentifierField, uniqueId);
    std::vector<std::uint8_t> plaintext;
    for (const TNtsCookie& cookie : cookies) {
        AppendField(plaintext, kNtsCookieField, cookie);
    }
    plaintext.insert(plaintext.end(), rawTail.begin(), rawTail.end());
    const std::vector<std::uint8_t> nonce(kNtsNonceSize, 0x5A);
    const std::vector<std::uint8_t> sealed = SivSeal(serverToClient, nonce, reply, plaintext);
    std::vector<std::uint8_t> body(4 + nonce.size() + sealed.size());
    body[0] = 0;
    body[1] = static_cast<std::uint8_t>(nonce.size());
    body[2] = static_cast<std::uint8_t>(sealed.size() >> 8);
    body[3] = static_cast<std::uint8_t>(sealed.size() & 0xFF);
    std::copy(nonce.begin(), nonce.end(), body.begin() + 4);
    std::copy(sealed.begin(), sealed.end(),
              body.begin() + 4 + static_cast<std::ptrdiff_t>(nonce.size()));
    AppendField(reply, kNtsAuthenticatorField, body);
    return reply;
}

// The same after a header of the given stratum and nothing else.
inline std::vector<std::uint8_t> SealedReply(std::span<const std::uint8_t> uniqueId,
                                             const TSivKey& serverToClient,
                                             const std::vector<TNtsCookie>& cookies,
                                             std::uint8_t stratum = 2,
                                             const std::vector<std::uint8_t>& rawTail = {}) {
    std::vector<std::uint8_t> header(kNtpMessageSize, 0);
    header[0] = 0x24; // version 4, server
    header[1] = stratum;
    return SealedReplyTo(std::move(header), uniqueId, serverToClient, cookies, rawTail);
}

// The kiss NTSN of a server that could not use the cookie: the identifier
// only, and no authenticator.
inline std::vector<std::uint8_t> CookieRefusal(std::span<const std::uint8_t> uniqueId) {
    std::vector<std::uint8_t> reply(kNtpMessageSize, 0);
    reply[0] = 0x24;
    reply[1] = 0;
    const std::uint8_t kiss[] = {'N', 'T', 'S', 'N'};
    std::copy(std::begin(kiss), std::end(kiss), reply.begin() + kNtpReferenceIdOffset);
    AppendField(reply, kNtsUniqueIdentifierField, uniqueId);
    return reply;
}

} // namespace quorvel::test
