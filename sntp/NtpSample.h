#pragma once

#include "datetime/TimeUnits.h"
#include "sntp/UnusableReply.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

// A reply's four stamps as local date-time values: the request's own
// transmit time that the reply echoes (T1), the server's receive (T2) and
// transmit (T3) times, and the reply's arrival on the local clock (T4).
struct TNtpStamps {
    TDateTime originate = 0;
    TDateTime receive = 0;
    TDateTime transmit = 0;
    TDateTime destination = 0;
    bool operator==(const TNtpStamps&) const = default;
};

// What one reply said and what the client made of it, as one value that the
// query's thread hands to the window whole.
struct TNtpSample {
    bool usable = false;
    // Why the reply was not usable.
    TUnusableReply unusable = TUnusableReply::None;
    // The server's time when the reply came, as a local date-time value.
    TDateTime serverTime = 0;
    std::uint8_t stratum = 0;
    // A stratum-0 reply's code ("RATE", "DENY", ...); empty otherwise.
    std::string kissCode;
    // Server minus local, in days: positive when the local clock is slow.
    double offsetDays = 0;
    double roundTripDays = 0;
    // The server's own distance from true time, as its reply gives it: the
    // round trip to its reference and how far it may have drifted since.
    double rootDelayDays = 0;
    double rootDispersionDays = 0;
    // The name whose certificate vouched for the reply's keys, when the
    // reply was authenticated (NTS); empty for a plain one.
    std::optional<std::string> authenticatedBy;
    // All zero for a reply whose values are not believed (a refusal).
    TNtpStamps stamps;
    bool operator==(const TNtpSample&) const = default;
};

} // namespace quorvel
