#pragma once

#include "platform/TimeZone.h"

namespace quorvel {

// GetTimeZoneInformation, read through the bias rules of TimeZoneBias.h.
class TWindowsTimeZone final : public ITimeZone {
public:
    std::optional<int> CurrentOffsetMinutes() override;
    // SystemTimeToTzSpecificLocalTime's conversion of that instant.
    std::optional<int> OffsetMinutesAt(std::int64_t utcMs) override;
};

} // namespace quorvel
