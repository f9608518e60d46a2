#pragma once

#include "datetime/TimeUnits.h"

namespace quorvel {

class ILocalClock {
public:
    virtual ~ILocalClock() = default;
    // The local wall clock, to the millisecond: what the readouts show and
    // what every other reading of the clock is.
    virtual TDateTime Now() = 0;
    // The same clock at the finest resolution the system reads it (a
    // microsecond or better), for the moments of an exchange with a time
    // server: a reading cut to the millisecond would bias its arithmetic.
    virtual TDateTime PreciseNow() = 0;
};

} // namespace quorvel
