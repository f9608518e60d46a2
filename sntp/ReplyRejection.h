#pragma once

#include "sntp/NtpAuthenticator.h"

#include <array>
#include <cstddef>
#include <string>

namespace quorvel {

// Why a datagram that came during a query was not taken as its reply.
enum class TReplyRejection : std::size_t {
    WrongSender,    // not from an address and port a request of this query went to
    TooShort,       // fewer than 48 bytes
    WrongOriginate, // answers some other request than this one
    NotAuthentic,   // an authenticated query's reply that does not verify
    // Longer than any reply to an authenticated request can be: cut by the
    // receive buffer, so that it could not be checked whole.
    Oversized,
    Count
};

// The reason in a few words, for whoever looks into a run; empty for Count.
const char* ReplyRejectionText(TReplyRejection reason);

// How many datagrams a query turned away, by reason, and those that did not
// verify by what their check found.
class TRejectionCounts {
public:
    std::size_t Of(TReplyRejection reason) const {
        return counts_[static_cast<std::size_t>(reason)];
    }
    std::size_t Of(TAuthenticity found) const {
        return authenticity_[static_cast<std::size_t>(found)];
    }
    void Count(TReplyRejection reason) { ++counts_[static_cast<std::size_t>(reason)]; }
    // A reply that did not verify, and why.
    void Count(TAuthenticity found) {
        Count(TReplyRejection::NotAuthentic);
        ++authenticity_[static_cast<std::size_t>(found)];
    }
    bool operator==(const TRejectionCounts&) const = default;
    // "2 the answer to another request, 1 not authentic"; empty for none.
    std::string Text() const;
    // "2 its authenticator does not verify, 1 it is shorter than an NTP
    // header": the replies that did not verify, by their reason, in the
    // order of TAuthenticity; empty for none.
    std::string NotAuthenticText() const;

private:
    std::array<std::size_t, static_cast<std::size_t>(TReplyRejection::Count)> counts_{};
    std::array<std::size_t, static_cast<std::size_t>(TAuthenticity::Count)> authenticity_{};
};

} // namespace quorvel
