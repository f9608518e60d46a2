#include "platform/posix/PosixTimeZone.h"

#include "datetime/DateTimeValue.h"
#include "platform/posix/PosixLocalClock.h"
#include "tests/platform/SeasonalZone.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <optional>
#include <string>

namespace quorvel {
namespace {

// Points the C library at a zone for one test and puts the old one back.
class ScopedTz {
public:
    explicit ScopedTz(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTz() {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

TEST(PosixTimeZoneTest, ReadsTheOffsetOfTheCLibrarysZoneInMinutes) {
    const std::pair<const char*, int> zones[] = {
        {"UTC0", 0}, {"<+0530>-5:30", 330}, {"<-0330>3:30", -210}, {"<+1245>-12:45", 765}};
    for (const auto& [zone, minutes] : zones) {
        const ScopedTz scoped(zone);
        EXPECT_EQ(TPosixTimeZone().CurrentOffsetMinutes(), minutes) << zone;
    }
}

TEST(PosixTimeZoneTest, FollowsDaylightSavingTimeAsItIsNow) {
    const ScopedTz scoped("CET-1CEST,M3.5.0,M10.5.0/3");
    const time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    EXPECT_EQ(TPosixTimeZone().CurrentOffsetMinutes(), local.tm_isdst > 0 ? 120 : 60);
}

std::int64_t UtcMs(const TCivilDate& date, int hour, int minute, int second, int millisecond) {
    return std::llround(DateTimeFromFields(date, hour, minute, second, millisecond) *
                        static_cast<double>(kMsPerDay));
}

TEST(PosixTimeZoneTest, GivesTheOffsetThatHeldAtAnInstant) {
    const ScopedTz scoped("CET-1CEST,M3.5.0,M10.5.0/3");
    TPosixTimeZone zone;
    const std::pair<std::int64_t, int> instants[] = {
        // Summer time begins at 01:00 UTC on 29 March 2026 and ends at 01:00
        // UTC on 25 October; the millisecond before each change is on its side.
        {UtcMs({2026, 3, 29}, 0, 59, 59, 999), 60},
        {UtcMs({2026, 3, 29}, 1, 0, 0, 0), 120},
        {UtcMs({2026, 10, 25}, 0, 59, 59, 999), 120},
        {UtcMs({2026, 10, 25}, 1, 0, 0, 0), 60},
        // Before 1970 too, where time_t is negative (and -1 is a second like any other).
        {UtcMs({1969, 12, 31}, 23, 59, 59, 999), 60},
        {UtcMs({1969, 12, 31}, 23, 59, 58, 999), 60},
    };
    for (const auto& [utcMs, minutes] : instants) {
        EXPECT_EQ(zone.OffsetMinutesAt(utcMs), minutes) << utcMs;
    }
}

TEST(PosixTimeZoneTest, TheLastStartUpOnTheRealClockIsInTheOffsetOfItsSeason) {
    const ScopedTz scoped(test::kSeasonalZoneTz);
    TPosixTimeZone zone;
    TPosixLocalClock clock;
    test::CheckLastStartUpAcrossASeason(clock, zone);
}

} // namespace
} // namespace quorvel
