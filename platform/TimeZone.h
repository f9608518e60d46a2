#pragma once

#include <optional>

namespace quorvel {

class ITimeZone {
public:
    virtual ~ITimeZone() = default;
    // Local time minus UTC in whole minutes, as in effect at the moment of
    // the call (east of Greenwich is positive); empty when the system cannot say.
    virtual std::optional<int> CurrentOffsetMinutes() = 0;
};

} // namespace quorvel
