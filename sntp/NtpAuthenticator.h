#pragma once

#include "sntp/NtpMessage.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

// Where an authenticated query's request goes: the key exchange may name
// another server and port than the zone host's.
struct TNtpTarget {
    std::string host;
    std::uint16_t port = 0;
};

// What the check of a candidate reply found: authentic, or the one reason
// it is not, each with its words (AuthenticityText).
enum class TAuthenticity {
    Authentic,
    // The server said, under the request's own identifier, that it could
    // not use the cookie (an NTS NAK). It comes unauthenticated, so anyone
    // on the path could have sent it: no time, and the query waits on for
    // a reply that verifies.
    CookieRefused,
    // No request of this query is waiting for an answer: answered already,
    // or a copy of an answer.
    NoRequestWaiting,
    TooShort,
    // The extension fields do not lie whole inside the datagram.
    FieldsMalformed,
    // No unique identifier, or another request's.
    OtherRequest,
    NoAuthenticator,
    AuthenticatorMalformed,
    // The authenticator does not verify with the key: forged or corrupted.
    TagMismatch,
    // Verified, but the fields it encrypts do not lie whole inside it.
    EncryptedFieldsMalformed,
};

// The words for why a reply was not taken; empty for Authentic.
std::string AuthenticityText(TAuthenticity authenticity);

// What makes a query authenticated: the request sealed, the reply verified.
// A query calls Prepare, Seal and then Check for each candidate reply, on
// one thread; an authenticator serves one query at a time.
class INtpAuthenticator {
public:
    virtual ~INtpAuthenticator() = default;
    // Before the request is stamped: gets keys when there are none, which
    // may take a while. Raises EIdException when they cannot be had.
    virtual TNtpTarget Prepare() = 0;
    // The whole request: the header as given, then what authenticates it.
    virtual std::vector<std::uint8_t>
    Seal(std::span<const std::uint8_t, kNtpMessageSize> header) = 0;
    // A datagram that answers the last sealed request by its originate time.
    // Anything but Authentic is no reply, and the query waits on.
    virtual TAuthenticity Check(std::span<const std::uint8_t> datagram) = 0;
    // The query could send its request to none of the target's addresses.
    virtual void Unreachable() = 0;
    // The name whose certificate vouched for the keys.
    virtual std::string VerifiedName() const = 0;
};

} // namespace quorvel
