#pragma once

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

} // namespace quorvel
