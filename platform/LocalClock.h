#pragma once

#include "datetime/TimeUnits.h"

namespace quorvel {

class ILocalClock {
public:
    virtual ~ILocalClock() = default;
    // The local wall clock, to the millisecond.
    virtual TDateTime Now() = 0;
};

} // namespace quorvel
