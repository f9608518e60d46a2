#pragma once

#include "platform/ClockKeeping.h"

#include <string>

namespace quorvel {

// What one request to keep the clock synchronised, or to stop, came to.
struct TKeepingReport {
    TKeepingRequest request;
    TKeepingOutcome outcome;
    // As the system's service said of itself (TKeepingOffer::switchOnly).
    bool switchOnly = false;
};

// One line for the window, its log and the command line, that says what
// happened and what to do next, e.g. "Not kept: permission refused".
std::string KeepingMessageText(const TKeepingReport& report);

// Why the system cannot keep the clock at all where it has no time
// service installed; it names the packages that provide one.
std::string NoTimeServiceInstalledText();

} // namespace quorvel
