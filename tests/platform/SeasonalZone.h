#pragma once

#include "datetime/CivilDate.h"
#include "datetime/TimeUnits.h"
#include "platform/MachineReading.h"
#include "tests/support/Fakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace quorvel::test {

// A zone made for the tests, the same every year: an hour east of Greenwich,
// two in summer time, which runs from 21 March (day 80 of a year without
// 29 February) at 02:00 to 17 September (day 260) at 03:00.
inline constexpr const char* kSeasonalZoneTz = "QST-1QDT,J80/2,J260/3";
inline constexpr int kSeasonalStandardMinutes = 60;
inline constexpr int kSeasonalSummerMinutes = 120;

// The zone's offset at utcMs (milliseconds since 30 December 1899 UTC) where
// the day lies more than 8 days from either change, empty nearer: wine turns
// the rule into one of "the nth Sunday of the month", which moves by up to a
// week from one year to the next.
inline std::optional<int> SeasonalOffsetClearOfChanges(std::int64_t utcMs) {
    constexpr int kDaysBeforeMonth[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    constexpr int kMarginDays = 8;
    const TCivilDate date = CivilFromDayNumber(utcMs / kMsPerDay);
    const int day = kDaysBeforeMonth[date.month - 1] + date.day;
    if (day >= 80 + kMarginDays && day <= 260 - kMarginDays) {
        return kSeasonalSummerMinutes;
    }
    if (day <= 80 - kMarginDays || day >= 260 + kMarginDays) {
        return kSeasonalStandardMinutes;
    }
    return std::nullopt;
}

// A tick count of whole days (100 to 250) whose start, counted back from
// nowUtcMs, lies clear of the changes in the other season from offsetNowMinutes.
inline std::uint64_t TickCountAcrossAChange(std::int64_t nowUtcMs, int offsetNowMinutes) {
    for (std::int64_t days = 100; days <= 250; ++days) {
        const std::optional<int> then = SeasonalOffsetClearOfChanges(nowUtcMs - days * kMsPerDay);
        if (then && *then != offsetNowMinutes) {
            return static_cast<std::uint64_t>(days * kMsPerDay);
        }
    }
    return 0;
}

// With the system's clock and zone, the zone being the seasonal one: a start
// in the other season than today's is shown an hour from the clock less the
// tick count, which is in today's offset.
inline void CheckLastStartUpAcrossASeason(ILocalClock& clock, ITimeZone& zone) {
    TFakeProcessorTimes processorTimes;
    TFakeTickCount tickCount;
    const std::optional<int> offsetNow = zone.CurrentOffsetMinutes();
    ASSERT_TRUE(offsetNow.has_value());
    const std::int64_t nowUtcMs =
        std::llround(clock.Now() * static_cast<double>(kMsPerDay)) - *offsetNow * kMsPerMinute;
    ASSERT_EQ(SeasonalOffsetClearOfChanges(nowUtcMs).value_or(*offsetNow), *offsetNow)
        << "the system did not take up the zone's seasons";
    tickCount.ms = TickCountAcrossAChange(nowUtcMs, *offsetNow);
    ASSERT_NE(tickCount.ms.load(), 0U);
    const int offsetThen =
        *SeasonalOffsetClearOfChanges(nowUtcMs - static_cast<std::int64_t>(tickCount.ms));

    const std::optional<TMachineReading> reading =
        ReadMachine(processorTimes, tickCount, clock, zone);
    ASSERT_TRUE(reading.has_value());
    const double shiftMinutes =
        (reading->lastStartUp -
         (reading->localNow - static_cast<double>(tickCount.ms) / kMsPerDay)) *
        24 * 60;
    EXPECT_NEAR(shiftMinutes, offsetThen - *offsetNow, 1e-3);
    EXPECT_EQ(std::abs(offsetThen - *offsetNow), 60);
}

} // namespace quorvel::test
