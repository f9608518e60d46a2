#include "platform/posix/PosixClockSetter.h"

#include <string.h>
#include <time.h>

#include <cerrno>

namespace quorvel {
namespace {

constexpr std::int64_t kUsPerSecond = 1'000'000;
constexpr long kNsPerUs = 1'000;
constexpr long kNsPerSecond = 1'000'000'000;

TSystemWords ErrorWords(int error) {
    // Both are the C library's constant texts, safe on any thread.
    const char* name = ::strerrorname_np(error);
    const char* message = ::strerrordesc_np(error);
    return {name != nullptr ? name : "errno " + std::to_string(error),
            message != nullptr ? message : std::string()};
}

} // namespace

TClockSetOutcome TPosixClockSetter::AdjustClock(std::int64_t offsetUs) {
    // The outcome is the whole answer: a refusal leaves no errno behind for a
    // caller to trip over later.
    const int savedErrno = errno;
    TClockSetOutcome outcome;
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) {
        outcome = {TClockSetResult::Failed, ErrorWords(errno)};
    } else {
        // The offset's parts carry the sign of the offset; the nanoseconds are
        // brought back into 0..1e9 with a second borrowed or carried.
        timespec target = now;
        target.tv_sec += static_cast<time_t>(offsetUs / kUsPerSecond);
        target.tv_nsec += static_cast<long>(offsetUs % kUsPerSecond) * kNsPerUs;
        if (target.tv_nsec < 0) {
            target.tv_nsec += kNsPerSecond;
            --target.tv_sec;
        } else if (target.tv_nsec >= kNsPerSecond) {
            target.tv_nsec -= kNsPerSecond;
            ++target.tv_sec;
        }
        if (::clock_settime(CLOCK_REALTIME, &target) == 0) {
            outcome = {TClockSetResult::Set, {}};
        } else if (errno == EPERM) {
            outcome = {TClockSetResult::NotPermitted, ErrorWords(errno)};
        } else {
            outcome = {TClockSetResult::Failed, ErrorWords(errno)};
        }
    }
    errno = savedErrno;
    return outcome;
}

} // namespace quorvel
