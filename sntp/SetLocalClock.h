#pragma once

#include "datetime/TimeUnits.h"
#include "platform/ClockSetter.h"

namespace quorvel {

// Sets the local clock to a local date-time value, rounded to the nearest
// millisecond. True exactly when the clock was set.
bool SetLocalClock(TDateTime value, IClockSetter& setter);

} // namespace quorvel
