/*
 * Works out from a clock history how fast the local clock drifts and how far it has strayed since
 * its last step. Both compare measurements only within one start of the system, and both give
 * nothing when too few measurements qualify.
 */
#include "sntp/ClockDrift.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quorvel {
namespace {

constexpr double kPartsPerMillion = 1e6;
constexpr double kUsPerMs = 1'000.0;

// The server's time at a measurement, in microseconds of the wall clock.
double ServerUs(const THistoryMeasurement& m) {
    // Wall-clock time plus the measured offset, so any step of the wall clock between two
    // measurements cancels out of their difference.
    return static_cast<double>(m.at.utcMs) * kUsPerMs + static_cast<double>(m.offsetUs);
}

} // namespace

std::optional<TClockDrift> DriftOf(const TClockHistory& history) {
    if (history.measurements.empty()) {
        return std::nullopt;
    }
    const THistoryMeasurement& last = history.measurements.back();
    const THistoryMeasurement* first = nullptr;
    // Picks the earliest measurement, by tick count, in the latest one's boot. A latest
    // measurement with no boot identity matches none, so no drift is given.
    for (const THistoryMeasurement& m : history.measurements) {
        if (m.at.SameBootAs(last.at) && m.at.tickMs < last.at.tickMs &&
            (!first || m.at.tickMs < first->at.tickMs)) {
            first = &m;
        }
    }
    if (!first) {
        return std::nullopt;
    }
    const double serverUs = ServerUs(last) - ServerUs(*first);
    const double tickUs = static_cast<double>(last.at.tickMs - first->at.tickMs) * kUsPerMs;
    if (serverUs <= 0) {
        return std::nullopt;
    }
    // Each end's wall clock less tick count is read to the millisecond, beside its bound.
    const double doubtUs =
        static_cast<double>(first->boundUs + last.boundUs + kStepReadToleranceUs);
    // Example: 1 000 s of server time against 1 000.05 s of ticks gives 50 ppm. With bounds of 2
    // 000 and 3 000 µs, the doubt is 10 000 µs, or 10 ppm. That is within a third of 50, so the
    // drift is told.
    TClockDrift drift{(tickUs - serverUs) / serverUs * kPartsPerMillion,
                      doubtUs / serverUs * kPartsPerMillion, first->at, last.at};
    if (drift.uncertaintyPpm > std::fabs(drift.ppm) * kDriftDoubtShare) {
        return std::nullopt;
    }
    return drift;
}

std::optional<TClockRange> RangeOf(const TClockHistory& history) {
    if (history.measurements.empty()) {
        return std::nullopt;
    }
    const THistoryMoment& latest = history.measurements.back().at;
    std::optional<std::int64_t> steppedTickMs;
    for (const THistoryStep& step : history.steps) {
        // Finds the latest step in this boot at or before the newest measurement; value_or lets
        // the first such step seed the maximum.
        if (step.at.SameBootAs(latest) && step.at.tickMs <= latest.tickMs) {
            steppedTickMs = std::max(steppedTickMs.value_or(step.at.tickMs), step.at.tickMs);
        }
    }
    std::optional<TClockRange> range;
    int count = 0;
    for (const THistoryMeasurement& m : history.measurements) {
        // A measurement at the same tick as that step counts as before it and is left out.
        if (!m.at.SameBootAs(latest) || (steppedTickMs && m.at.tickMs <= *steppedTickMs) ||
            m.at.tickMs > latest.tickMs) {
            continue;
        }
        const std::int64_t withinUs = std::llabs(m.offsetUs) + m.boundUs;
        if (!range) {
            range = TClockRange{withinUs, m.at.utcMs};
        }
        range->withinUs = std::max(range->withinUs, withinUs);
        range->sinceUtcMs = std::min(range->sinceUtcMs, m.at.utcMs);
        ++count;
    }
    if (count < 2) {
        return std::nullopt;
    }
    return range;
}

} // namespace quorvel
