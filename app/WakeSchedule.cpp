#include "app/WakeSchedule.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quorvel {
namespace {

std::int64_t SecondOf(std::int64_t ms) {
    return ms >= 0 ? ms / kMsPerSecond : -((-ms + kMsPerSecond - 1) / kMsPerSecond);
}

// The wait until a readout's wake: that of the second just begun while the
// readout has not shown it yet, else that of the next second.
std::int64_t WaitFor(TDateTime now, std::optional<std::int64_t> shown) {
    const std::int64_t ms = DaysToMs(now);
    const std::int64_t second = SecondOf(ms);
    const std::int64_t intoSecond = ms - second * kMsPerSecond;
    if (intoSecond < TWakeSchedule::kAfterTurnMs && shown != second) {
        return TWakeSchedule::kAfterTurnMs - intoSecond;
    }
    return kMsPerSecond - intoSecond + TWakeSchedule::kAfterTurnMs;
}

} // namespace

TWake TWakeSchedule::Next(TDateTime localNow, std::optional<TDateTime> serverNow) const {
    const std::int64_t localWait = WaitFor(localNow, localShown_);
    if (!serverNow) {
        return {static_cast<int>(localWait), {.local = true, .internet = true}};
    }
    const std::int64_t serverWait = WaitFor(*serverNow, serverShown_);
    if (std::abs(localWait - serverWait) <= kShareWindowMs) {
        return {static_cast<int>(std::max(localWait, serverWait)),
                {.local = true, .internet = true}};
    }
    if (localWait < serverWait) {
        return {static_cast<int>(localWait), {.local = true, .internet = false}};
    }
    return {static_cast<int>(serverWait), {.local = false, .internet = true}};
}

TWakeWork TWakeSchedule::Serve(TWakeWork planned, TDateTime localNow,
                               std::optional<TDateTime> serverNow) {
    const std::int64_t localSecond = SecondOf(DaysToMs(localNow));
    const std::optional<std::int64_t> serverSecond =
        serverNow ? std::optional(SecondOf(DaysToMs(*serverNow))) : std::nullopt;
    TWakeWork work;
    work.local = planned.local || localShown_ != localSecond;
    // Without a time that moves, the internet readout goes with the local ones.
    work.internet = planned.internet || serverShown_ != serverSecond || (!serverNow && work.local);
    if (work.local) {
        localShown_ = localSecond;
    }
    if (work.internet) {
        serverShown_ = serverSecond;
    }
    return work;
}

} // namespace quorvel
