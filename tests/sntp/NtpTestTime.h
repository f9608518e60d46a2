#pragma once

#include "datetime/CivilDate.h"
#include "datetime/DateTimeValue.h"
#include "sntp/NtpTimestamp.h"

namespace quorvel::test {

struct TLocalTime {
    TCivilDate date;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    TDateTime Value() const { return DateTimeFromFields(date, hour, minute, second, millisecond); }
};

// The NTP timestamp of a local time in a zone offsetMinutes east of UTC,
// worked out in integers, its fraction the nearest unit to the millisecond.
inline TNtpTimestamp NtpTimestampAt(const TLocalTime& local, int offsetMinutes) {
    const std::int64_t seconds = (DayNumberFromCivil(local.date) - 2) * kSecondsPerDay +
                                 local.hour * 3600 + local.minute * 60 + local.second -
                                 offsetMinutes * 60;
    const std::uint64_t fraction =
        ((static_cast<std::uint64_t>(local.millisecond) << 32) + 500) / 1000;
    return {static_cast<std::uint32_t>(seconds), static_cast<std::uint32_t>(fraction)};
}

// One millisecond in days, and a tolerance far below it for comparing
// date-time values built by different arithmetic.
inline constexpr double kOneMsDays = 1.0 / 86'400'000.0;
inline constexpr double kSameTimeDays = kOneMsDays / 100;

} // namespace quorvel::test
