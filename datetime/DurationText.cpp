/*
 * Formats durations as text. A processor time counted in 100-nanosecond units becomes
 * hours:minutes:seconds, and a millisecond tick count becomes days, hours, minutes and seconds.
 * Both drop any fraction of a second.
 */
#include "datetime/DurationText.h"

#include "datetime/TimeUnits.h"

#include <cinttypes>
#include <cstdio>

namespace quorvel {

std::string CpuTimeToStr(std::int64_t count100ns) {
    const std::int64_t seconds = count100ns / kCount100nsPerSecond;
    const std::int64_t hours = seconds / 3600;
    const std::int64_t minutes = (seconds / 60) % 60;
    char text[96];
    // A precision of 2 on an integer pads it to at least two digits with zeros, so 3725 seconds
    // gives "01:02:05".
    std::snprintf(text, sizeof text, "%.2" PRId64 ":%.2" PRId64 ":%.2" PRId64, hours, minutes,
                  seconds % 60);
    return text;
}

std::string UpTimeText(std::uint64_t tickCountMs) {
    std::uint64_t rest = tickCountMs;
    const std::uint64_t days = rest / kMsPerDay;
    // Taking off each whole unit leaves the remainder for the next one: 90,061,000 ms gives "1d 1h
    // 1m 1s".
    rest -= days * kMsPerDay;
    const std::uint64_t hours = rest / kMsPerHour;
    rest -= hours * kMsPerHour;
    const std::uint64_t minutes = rest / kMsPerMinute;
    rest -= minutes * kMsPerMinute;
    char text[96];
    std::snprintf(text, sizeof text, "%" PRIu64 "d %" PRIu64 "h %" PRIu64 "m %" PRIu64 "s", days,
                  hours, minutes, rest / kMsPerSecond);
    return text;
}

} // namespace quorvel
