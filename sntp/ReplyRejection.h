#pragma once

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
    Count
};

// The reason in a few words, for whoever looks into a run; empty for Count.
const char* ReplyRejectionText(TReplyRejection reason);

// How many datagrams a query turned away, by reason.
class TRejectionCounts {
public:
    std::size_t Of(TReplyRejection reason) const {
        return counts_[static_cast<std::size_t>(reason)];
    }
    void Count(TReplyRejection reason) { ++counts_[static_cast<std::size_t>(reason)]; }
    bool operator==(const TRejectionCounts&) const = default;
    // "2 the answer to another request, 1 not authentic"; empty for none.
    std::string Text() const;

private:
    std::array<std::size_t, static_cast<std::size_t>(TReplyRejection::Count)> counts_{};
};

} // namespace quorvel
