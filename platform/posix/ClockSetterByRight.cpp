/*
 * Forwards each clock adjustment to either the direct or the asking setter, chosen by the right
 * check made at that call.
 */
#include "platform/posix/ClockSetterByRight.h"

#include <utility>

namespace quorvel {

TClockSetterByRight::TClockSetterByRight(IClockSetter& direct, IClockSetter& asking,
                                         std::function<bool()> holdsRight)
    : direct_(direct), asking_(asking), holdsRight_(std::move(holdsRight)) {}

TClockSetOutcome TClockSetterByRight::AdjustClock(std::int64_t offsetUs) {
    // The right is checked anew on every adjustment and never cached.
    return holdsRight_() ? direct_.AdjustClock(offsetUs) : asking_.AdjustClock(offsetUs);
}

} // namespace quorvel
