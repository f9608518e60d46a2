#pragma once

#include "platform/TimeZone.h"

namespace quorvel {

// GetTimeZoneInformation, read through the bias rules of TimeZoneBias.h.
class TWindowsTimeZone final : public ITimeZone {
public:
    std::optional<int> CurrentOffsetMinutes() override;
};

} // namespace quorvel
