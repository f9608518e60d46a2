#pragma once

#include "platform/TimeServiceSettings.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

// "every hour", "every 2 hours", "every 30 minutes", "every week": in the
// largest unit that divides the interval.
std::string PollIntervalText(std::int64_t intervalS);

// The hint's line on what the system's time service goes by:
// "Windows Time: 0.pool.ntp.org, every hour".
std::string TimeServiceSettingsLine(const TTimeServiceSettings& settings);

// The hint with that line under it, where the settings could be read.
std::string WithTimeServiceSettingsLine(std::string hint,
                                        const std::optional<TTimeServiceSettings>& settings);

} // namespace quorvel
