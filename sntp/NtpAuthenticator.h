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

enum class TAuthenticity {
    Authentic,
    // The server said, under the request's own identifier, that it could not
    // authenticate it: an answer, but no time, and the keys are to be renewed.
    Refused,
    NotAuthentic,
};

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
    virtual TAuthenticity Check(std::span<const std::uint8_t> datagram) = 0;
    // The name whose certificate vouched for the keys.
    virtual std::string VerifiedName() const = 0;
};

} // namespace quorvel
