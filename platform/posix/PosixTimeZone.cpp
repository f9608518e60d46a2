#include "platform/posix/PosixTimeZone.h"

#include "datetime/TimeUnits.h"

#include <time.h>

#include <limits>

namespace quorvel {
namespace {

// 1 January 1970, where time_t counts from, as milliseconds since 30 December 1899.
constexpr std::int64_t kUnixEpochMs = 25'569 * kMsPerDay;

std::optional<int> OffsetMinutesOf(time_t instant) {
    tm local{};
    if (::localtime_r(&instant, &local) == nullptr) {
        return std::nullopt;
    }
    // Zones in use today are whole minutes from UTC; the seconds of old
    // local mean times are dropped rather than rounded into a minute.
    return static_cast<int>(local.tm_gmtoff / 60);
}

} // namespace

std::optional<int> TPosixTimeZone::CurrentOffsetMinutes() {
    const time_t now = ::time(nullptr);
    if (now == static_cast<time_t>(-1)) {
        return std::nullopt;
    }
    return OffsetMinutesOf(now);
}

std::optional<int> TPosixTimeZone::OffsetMinutesAt(std::int64_t utcMs) {
    if (utcMs < std::numeric_limits<std::int64_t>::min() + kUnixEpochMs) {
        return std::nullopt;
    }
    const std::int64_t unixMs = utcMs - kUnixEpochMs;
    // Down to the whole second the instant lies in, before or after 1970 alike.
    const std::int64_t unixSeconds = unixMs / kMsPerSecond - (unixMs % kMsPerSecond < 0 ? 1 : 0);
    return OffsetMinutesOf(static_cast<time_t>(unixSeconds));
}

} // namespace quorvel
