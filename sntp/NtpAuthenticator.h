#pragma once

#include "platform/IPAddress.h"
#include "sntp/NtpMessage.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quorvel {

// Where an authenticated query's request goes: the key exchange may name
// another server and port than the zone host's.
struct TNtpTarget {
    std::string host;
    std::uint16_t port = 0;
    // The address of host to ask first, and alone: the one that answered
    // last, or the one the key exchange reached. Empty when none has, and
    // the query then tries the host's addresses in turn.
    std::optional<TIPAddress> answered;
};

// Why an authenticated query gave no time, as far as the authenticator
// can tell; its words say what happened, and to whom.
enum class TAuthenticationProblem {
    // No keys could be had: the key exchange failed, in its own words.
    KeyExchangeFailed,
    // NTS itself cannot be had here: the program's NTS module could not be
    // loaded, in the loader's words.
    NtsUnavailable,
    // The NTP server the key exchange named has no address.
    NtpServerNotFound,
    // Fresh keys, and still no reply: the NTP server the key exchange named
    // does not answer. Nothing more is tried until the next query is due.
    NtpServerSilent,
    // The server sent NAKs: it no longer takes our cookies (new keys of its
    // own), and the next query makes a new key exchange.
    CookiesRefused,
    // The server stopped answering our cookies while they were good before:
    // it took new keys without a word, and the next query makes a new key
    // exchange.
    CookiesUnanswered,
};

struct TAuthenticationFailure {
    TAuthenticationProblem problem = TAuthenticationProblem::KeyExchangeFailed;
    std::string text;
    bool operator==(const TAuthenticationFailure&) const = default;
};

// What Prepare gives: where to send, or why there are no keys.
using TAuthenticationTarget = std::variant<TNtpTarget, TAuthenticationFailure>;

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
    Count
};

// The words for why a reply was not taken; empty for Authentic.
std::string AuthenticityText(TAuthenticity authenticity);

// What makes a query authenticated: the request sealed, the reply verified.
// A query calls Prepare, Seal for each address it sends to, Check for each
// candidate reply, and Unanswered when none verified, on one thread; an
// authenticator serves one query at a time.
class INtpAuthenticator {
public:
    virtual ~INtpAuthenticator() = default;
    // Before the request is stamped: gets keys when there are none, which
    // may take a while.
    virtual TAuthenticationTarget Prepare() = 0;
    // The whole request: the header as given, then what authenticates it.
    // Empty when there is nothing left to seal it with (the cookies are
    // spent): the query then sends no more, and the next gets new keys.
    virtual std::optional<std::vector<std::uint8_t>>
    Seal(std::span<const std::uint8_t, kNtpMessageSize> header) = 0;
    // The largest datagram that a reply to the requests sealed so far can
    // be; anything longer was cut, or is not the reply.
    virtual std::size_t ReplyLimit() const = 0;
    // A datagram from sender that answers a sealed request by its originate
    // time. Anything but Authentic is no reply, and the query waits on.
    virtual TAuthenticity Check(std::span<const std::uint8_t> datagram,
                                const TIPAddress& sender) = 0;
    // The query ended without a reply that verified; sent says whether any
    // request went out at all. What the authenticator makes of it, where it
    // makes anything.
    virtual std::optional<TAuthenticationFailure> Unanswered(bool sent) = 0;
    // The name whose certificate vouched for the keys.
    virtual std::string VerifiedName() const = 0;
};

} // namespace quorvel
