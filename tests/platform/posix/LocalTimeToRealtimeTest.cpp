/*
 * Checks LocalTimeToRealtime, which turns a local TSystemTime into seconds and nanoseconds since
 * the Unix epoch under the zone in TZ. The fixture saves TZ before each case and restores or
 * unsets it afterwards, calling tzset so that the C library drops the test's zone.
 */
#include "platform/posix/LocalTimeToRealtime.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

namespace quorvel {
namespace {

// Runs each case in a zone of its own and gives the process its zone back after.
class LocalTimeToRealtimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* zone = std::getenv("TZ")) {
            savedZone_ = zone;
        }
    }
    void TearDown() override {
        if (savedZone_) {
            setenv("TZ", savedZone_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    static void UseZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    // Fields run year, month, day of week, day, hour, minute, second and millisecond. Milliseconds
    // come back as nanoseconds, so 123 becomes 123000000.
    static void ExpectInstant(const TSystemTime& local, time_t seconds, long nanoseconds) {
        const auto instant = LocalTimeToRealtime(local);
        ASSERT_TRUE(instant.has_value());
        EXPECT_EQ(instant->tv_sec, seconds);
        EXPECT_EQ(instant->tv_nsec, nanoseconds);
    }

private:
    std::optional<std::string> savedZone_;
};

TEST_F(LocalTimeToRealtimeTest, UtcIsTheRecordItself) {
    UseZone("UTC0");
    // 29 February 2024 is 19782 days past the epoch, and 12:15:07 adds 44107 s: 1709164800 + 44107
    // = 1709208907.
    ExpectInstant({2024, 2, 4, 29, 12, 15, 7, 123}, 1'709'208'907, 123'000'000);
    ExpectInstant({1970, 1, 4, 1, 0, 0, 0, 0}, 0, 0);
    // mktime's answer for this second is its error value too.
    ExpectInstant({1969, 12, 3, 31, 23, 59, 59, 999}, -1, 999'000'000);
}

TEST_F(LocalTimeToRealtimeTest, TheZoneDecidesOnSummerTime) {
    UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
    // In January the zone is one hour east, so 12:00 local on the 15th is 11:00 UTC, 1705316400.
    // In July summer time makes it two hours, so 12:00 on the 1st is 10:00 UTC, 1719828000.
    ExpectInstant({2024, 1, 1, 15, 12, 0, 0, 0}, 1'705'316'400, 0);
    ExpectInstant({2024, 7, 1, 1, 12, 0, 0, 0}, 1'719'828'000, 0);
}

TEST_F(LocalTimeToRealtimeTest, TheDayOfTheWeekIsNotConsulted) {
    UseZone("UTC0");
    // Day of week 0 is wrong for that Thursday, yet the instant is the same as with 4.
    ExpectInstant({2024, 2, 0, 29, 12, 15, 7, 123}, 1'709'208'907, 123'000'000);
}

TEST_F(LocalTimeToRealtimeTest, RejectsWhatIsNoCalendarDateTime) {
    UseZone("UTC0");
    // Each record breaks one rule: month 0 or 13; 29 February in 2023 or in 2100 (divisible by 100
    // but not 400); 30 February; 31 April; day 0; hour 24 or -1; minute or second 60; millisecond
    // 1000 or -1; a year of INT_MIN.
    const TSystemTime rejected[] = {
        {2024, 0, 0, 1, 0, 0, 0, 0},  {2024, 13, 0, 1, 0, 0, 0, 0},
        {2023, 2, 0, 29, 0, 0, 0, 0}, {2024, 2, 0, 30, 0, 0, 0, 0},
        {2100, 2, 0, 29, 0, 0, 0, 0}, {2024, 4, 0, 31, 0, 0, 0, 0},
        {2024, 1, 0, 0, 0, 0, 0, 0},  {2024, 1, 0, 1, 24, 0, 0, 0},
        {2024, 1, 0, 1, -1, 0, 0, 0}, {2024, 1, 0, 1, 0, 60, 0, 0},
        {2024, 1, 0, 1, 0, 0, 60, 0}, {2024, 1, 0, 1, 0, 0, 0, 1000},
        {2024, 1, 0, 1, 0, 0, 0, -1}, {INT_MIN, 1, 0, 1, 0, 0, 0, 0},
    };
    for (const TSystemTime& record : rejected) {
        EXPECT_FALSE(LocalTimeToRealtime(record).has_value())
            << record.year << '-' << record.month << '-' << record.day << ' ' << record.hour << ':'
            << record.minute << ':' << record.second << '.' << record.millisecond;
    }
    // 2000 is divisible by 400, so its 29 February is taken: 11016 days past the epoch, 951782400
    // s.
    ExpectInstant({2000, 2, 2, 29, 0, 0, 0, 0}, 951'782'400, 0);
}

} // namespace
} // namespace quorvel
