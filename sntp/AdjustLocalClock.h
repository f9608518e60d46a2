#pragma once

#include "platform/ClockSetter.h"

namespace quorvel {

// The largest step the clock is ever moved by: a reply that puts the clock
// further off is not believed, whatever it claims.
inline constexpr double kLargestAdjustmentDays = 10 * 366;

// Moves the local clock by offsetDays (server minus local) from what it
// reads when the setter acts, to the nearest microsecond. An offset that is
// no number, or beyond the largest step, never reaches the setter.
TClockSetOutcome AdjustLocalClock(double offsetDays, IClockSetter& setter);

} // namespace quorvel
