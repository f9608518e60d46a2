#pragma once

#include "sntp/ClockHistory.h"

#include <cstdint>
#include <optional>

namespace quorvel {

// How fast the local clock runs against the servers, every step of it in
// between left out: positive when it gains.
struct TClockDrift {
    double ppm = 0;
    // How far off ppm may be, from the two measurements' bounds and the time
    // between them.
    double uncertaintyPpm = 0;
    // The measurements it is worked out between.
    THistoryMoment from;
    THistoryMoment to;
};

// A drift is told only once it stands out of its own doubt: its uncertainty
// is at most this share of it.
inline constexpr double kDriftDoubtShare = 1.0 / 3.0;

// From the latest measurement and the earliest of the same start of the
// system: the tick count runs at the clock's own rate and is never stepped,
// so the server's time against it is the rate with every step, by this
// program or anyone, taken out. Empty while the two are too close for the
// rule above, and across a start of the system, whose steps no one saw.
std::optional<TClockDrift> DriftOf(const TClockHistory& history);

// How far the local clock has been from the servers since it was last
// stepped or the system started, bounds included.
struct TClockRange {
    std::int64_t withinUs = 0;
    std::int64_t sinceUtcMs = 0;
};
// Empty with fewer than two measurements since then: one is no range.
std::optional<TClockRange> RangeOf(const TClockHistory& history);

} // namespace quorvel
