#pragma once

#include "datetime/TimeUnits.h"
#include "platform/ClockSetter.h"
#include "platform/IPAddress.h"
#include "sntp/NtpAuthenticator.h"
#include "sntp/NtpSample.h"
#include "sntp/QueryError.h"
#include "sntp/ReplyRejection.h"

#include <cstdint>
#include <optional>

namespace quorvel {

// What one query came to, whole, in values that may cross threads: the
// reply (usable, or unusable with its reason and kiss code), or silence, or
// the typed reason of the error that ended it; where it went and what it
// turned away. The client fills in the query's part, the worker the rest.
struct TQueryOutcome {
    // The reply, usable or not; empty for silence and for errors.
    std::optional<TNtpSample> reply;
    // The address that answered; without an answer, the last the requests
    // went to, or the one whose error ended the query; empty when it tried none.
    std::optional<TIPAddress> server;
    // The datagrams that came and were not the reply, by reason.
    TRejectionCounts rejected;
    // Why the query ended early, if it did; the reply is then empty. The
    // error report and the hint give it in the words of QueryErrorText.
    std::optional<TQueryError> error;
    // An authenticated query that heard no reply that verified: what its
    // authenticator made of that, where it made anything of it.
    std::optional<TAuthenticationFailure> authentication;
    // When the reply came, on the owner's clock, read on the order's thread
    // as the query ended; empty without a reply. The owner takes the outcome
    // later, after whatever its thread was busy with: carried forward from
    // then, the server's time would be shown late by the wait.
    std::optional<std::int64_t> arrivedMs;
    // Sync and SetClock: what came of setting the clock; empty when it was
    // not tried (no usable reply, or an error).
    std::optional<TClockSetOutcome> clockSet;

    // The server's time when the reply came, for a usable reply alone.
    std::optional<TDateTime> ServerTime() const {
        return reply && reply->usable ? std::optional(reply->serverTime) : std::nullopt;
    }
};

} // namespace quorvel
