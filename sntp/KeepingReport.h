#pragma once

#include "platform/ClockKeeping.h"

#include <string>

namespace quorvel {

// What one request to keep the clock synchronised, or to stop, came to.
struct TKeepingReport {
    TKeepingRequest request;
    TKeepingOutcome outcome;
    // The system's service switches its own synchronisation on and off only.
    bool switchOnly = false;
};

// One short line for the window and its log on what the request came to.
std::string KeepingMessageText(const TKeepingReport& report);

} // namespace quorvel
