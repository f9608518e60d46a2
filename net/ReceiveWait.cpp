#include "net/ReceiveWait.h"

#include "datetime/TimeUnits.h"

namespace quorvel {
namespace {

constexpr std::int64_t kMicrosecondsPerMs = 1'000;

// A negative interval (a ReceiveTimeout of -6 reaches the check as 0 s and
// -6000 us) is no wait anyone can mean, and the operating systems disagree
// on it. Our rule: such a wait lasts 1000 ms, one refresh period,
// which gives a distant server time to answer without the window ever
// blocking longer than a tick.
constexpr int kNegativeIntervalWaitMs = 1'000;

} // namespace

std::optional<TReceiveInterval> ReceiveInterval(int waitMs, int receiveTimeoutMs) {
    const int wait = waitMs == kUseReceiveTimeout ? receiveTimeoutMs : waitMs;
    if (wait == 0 || wait == kUseReceiveTimeout || wait == kNoReceiveLimit) {
        return std::nullopt;
    }
    // C++ division truncates toward zero, which is the rule here.
    return TReceiveInterval{wait / kMsPerSecond, (wait % kMsPerSecond) * kMicrosecondsPerMs};
}

int ReadinessTimeoutMs(const std::optional<TReceiveInterval>& interval) {
    if (!interval) {
        return kReadinessNoLimitMs;
    }
    if (interval->seconds < 0 || interval->microseconds < 0) {
        return kNegativeIntervalWaitMs;
    }
    // The interval came from an int of milliseconds, so this fits again.
    return static_cast<int>(interval->seconds * kMsPerSecond +
                            interval->microseconds / kMicrosecondsPerMs);
}

} // namespace quorvel
