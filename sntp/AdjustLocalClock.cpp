/*
 * Turns an offset in days into whole microseconds for the clock setter, after refusing offsets
 * that are not finite or are too large. For example, 0.5 days becomes 43 200 000 000 µs.
 */
#include "sntp/AdjustLocalClock.h"

#include "datetime/TimeUnits.h"

#include <cmath>

namespace quorvel {
namespace {

constexpr double kUsPerDay = 1e6 * static_cast<double>(kSecondsPerDay);

} // namespace

TClockSetOutcome AdjustLocalClock(double offsetDays, IClockSetter& setter) {
    if (!std::isfinite(offsetDays) || std::fabs(offsetDays) > kLargestAdjustmentDays) {
        return {TClockSetResult::OffsetOutOfRange, {}};
    }
    return setter.AdjustClock(std::llround(offsetDays * kUsPerDay));
}

} // namespace quorvel
