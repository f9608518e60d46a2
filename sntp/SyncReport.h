#pragma once

#include "datetime/DateTimeFormatSettings.h"
#include "datetime/TimeUnits.h"
#include "platform/ClockSetter.h"

#include <optional>
#include <string>

namespace quorvel {

// What one click of the sync button came to.
struct TSyncReport {
    // What the setter said; empty when there was no usable reply to set from.
    std::optional<TClockSetOutcome> outcome;
    // Server minus local, in days: what the clock was moved by, or would have been.
    double offsetDays = 0;
    // Whether the reply it set from was authenticated (NTS).
    bool authenticated = false;
    friend bool operator==(const TSyncReport&, const TSyncReport&) = default;
};

// When the clock was last set, and by how much.
struct TLastClockSet {
    // The local clock just after the setting.
    TDateTime at = 0;
    double offsetDays = 0;
};

// One short line for the window and its log, e.g. "Clock set, unauthenticated:
// it was 0.523 s slow".
std::string SyncMessageText(const TSyncReport& report);

// The hint's line on the last setting, e.g. "Clock last set 3/10/2024 14:03:07,
// it was 0.523 s slow".
std::string LastClockSetLine(const TLastClockSet& set, const TDateTimeFormatSettings& settings);

} // namespace quorvel
