#pragma once

#include <cmath>
#include <cstdint>

namespace quorvel {

// Days since midnight at the start of 30 December 1899, local time; the
// fraction is the time of day. Differences of these values count days too.
using TDateTime = double;

inline constexpr std::int64_t kMsPerDay = 86'400'000;
inline constexpr std::int64_t kMsPerHour = 3'600'000;
inline constexpr std::int64_t kMsPerMinute = 60'000;
inline constexpr std::int64_t kMsPerSecond = 1'000;
inline constexpr std::int64_t kSecondsPerDay = 86'400;
inline constexpr std::int64_t kCount100nsPerSecond = 10'000'000;

// Milliseconds in the unit of date-time values and their differences.
inline constexpr double MsToDays(std::int64_t ms) {
    return static_cast<double>(ms) / static_cast<double>(kMsPerDay);
}

// Days in whole milliseconds, the nearest.
inline std::int64_t DaysToMs(double days) {
    return std::llround(days * static_cast<double>(kMsPerDay));
}

} // namespace quorvel
