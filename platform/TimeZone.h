#pragma once

#include <cstdint>
#include <optional>

namespace quorvel {

class ITimeZone {
public:
    virtual ~ITimeZone() = default;
    // Local time minus UTC in whole minutes, as in effect at the moment of
    // the call (east of Greenwich is positive); empty when the system cannot say.
    virtual std::optional<int> CurrentOffsetMinutes() = 0;
    // The same as it was (or will be) in effect at the instant utcMs, in
    // milliseconds since the start of 30 December 1899 UTC: an instant before
    // a change of daylight-saving time has the offset of before the change.
    virtual std::optional<int> OffsetMinutesAt(std::int64_t utcMs) = 0;
};

} // namespace quorvel
