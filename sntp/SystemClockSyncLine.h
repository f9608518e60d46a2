#pragma once

#include "platform/SystemClockSync.h"

#include <optional>
#include <string>

namespace quorvel {

// The hint's line on what the system says of its own clock; empty where the
// system cannot say.
std::string SystemClockSyncLine(const std::optional<TSystemClockSync>& sync);

// The hint with that line under it, where there is one.
std::string WithSystemClockSyncLine(std::string hint, const std::optional<TSystemClockSync>& sync);

} // namespace quorvel
