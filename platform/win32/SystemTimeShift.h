#pragma once

#include "platform/win32/WindowsClockCalls.h"

#include <cstdint>
#include <optional>

namespace quorvel {

// The record the clock reads offsetUs microseconds on from the one given,
// to the nearest millisecond (halves away from zero), with its day of the
// week. Empty when the record is no calendar date-time, or the result lies
// outside the years a SYSTEMTIME may hold (1601 to 30827).
std::optional<TWin32SystemTime> ShiftSystemTime(const TWin32SystemTime& from,
                                                std::int64_t offsetUs);

} // namespace quorvel
