#pragma once

#include "platform/SystemResult.h"
#include "sntp/NtpAuthenticator.h"

#include <optional>
#include <string>

namespace quorvel {

// Why a query ended without a reply to tell of, one reason each failure.
enum class TQueryFailure {
    HostNotFound,    // the name has no address
    SocketError,     // the system failed a lookup, an opening, a send or a wait
    DatagramTooLong, // the system refused the request as too large to send
    NotAllBytesSent, // fewer bytes went out than the request holds
    CouldNotBind,    // no local port for a socket
    NoTimeZone,      // the local offset could not be had
    // An authenticated query's keys could not be had: the authenticator's
    // reason, with its words.
    AuthenticationFailed,
    // Anything else the query's thread met, in its own words.
    Unexpected,
};

struct TQueryError {
    TQueryFailure reason = TQueryFailure::Unexpected;
    // HostNotFound, SocketError and CouldNotBind: the system's number and words.
    std::optional<TSystemError> system;
    // AuthenticationFailed: why, as the authenticator told it.
    std::optional<TAuthenticationFailure> authentication;
    // Unexpected: what was said, as it was said.
    std::string detail;
    bool operator==(const TQueryError&) const = default;
};

// The words the user reads in the error report and the hint: those of the
// design's errors, the system's own among them.
std::string QueryErrorText(const TQueryError& error);

// The reason of the error being handled; call only inside a catch. The one
// place where a query's exceptions become its outcome.
TQueryError CurrentQueryError();

} // namespace quorvel
