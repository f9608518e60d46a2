#pragma once

#include "platform/ClockKeeping.h"

#include <string>

namespace quorvel {

// One short line for the window and its log on what a request to keep the
// clock synchronised, or to stop, came to.
std::string KeepingMessageText(const TKeepingOutcome& outcome);

} // namespace quorvel
