#pragma once

#include "platform/TimeUnits.h"

namespace quorvel {

class ILocalClock {
public:
    virtual ~ILocalClock() = default;
    // The local wall clock, to the millisecond.
    virtual TDateTime Now() = 0;
};

} // namespace quorvel
