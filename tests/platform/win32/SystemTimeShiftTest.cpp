/*
 * Checks ShiftSystemTime. It moves a broken-down Windows system time by a signed number of
 * microseconds, rounds the result to the nearest millisecond, and gives nothing when the input or
 * the result cannot be a valid time. Each TShiftCase pairs a start time and an offset with the
 * expected outcome. One parameterised test compares them, and the suite names each test after its
 * case.
 */
#include "platform/win32/SystemTimeShift.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace quorvel {

// gtest finds this printer through argument-dependent lookup, so it has to sit in
// TWin32SystemTime's own namespace and not the anonymous one. It is what turns a failed comparison
// into a readable date and time.
void PrintTo(const TWin32SystemTime& t, std::ostream* os) {
    *os << t.year << '-' << t.month << '-' << t.day << " (" << t.dayOfWeek << ") " << t.hour << ':'
        << t.minute << ':' << t.second << '.' << t.milliseconds;
}

namespace {

// An empty `to` means the shift is expected to give nothing.
struct TShiftCase {
    std::string name;
    TWin32SystemTime from;
    std::int64_t offsetUs;
    std::optional<TWin32SystemTime> to;
};

void PrintTo(const TShiftCase& c, std::ostream* os) {
    *os << c.name;
}

class SystemTimeShiftTest : public ::testing::TestWithParam<TShiftCase> {};

TEST_P(SystemTimeShiftTest, ShiftsToTheNearestMillisecond) {
    // Both sides are optionals, so a case expecting nullopt passes only when the shift also gives
    // nothing.
    EXPECT_EQ(ShiftSystemTime(GetParam().from, GetParam().offsetUs), GetParam().to);
}

constexpr std::int64_t kSecondUs = 1'000'000;

// Times are listed as year, month, day of the week, day, hour, minute, second and milliseconds.
// Take 28 Feb 2024 23:59:59.900 plus 200,000 µs (200 ms): it becomes 29 Feb 00:00:00.100, and the
// day of the week goes from 3 to 4. An offset of 499 µs rounds to no change, while -500 µs rounds
// to -1 ms. In the day case, 0 is wrong for Saturday 15 June. The expected 0 is the day of the
// week of Sunday 16 June, not the given 0 moved on by one day. Feb 30, hour 24, going below 1601
// or above 30827, and INT64_MIN all give nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemTimeShiftTest,
    ::testing::Values(
        TShiftCase{"ForwardIntoALeapDay",
                   {2024, 2, 3, 28, 23, 59, 59, 900},
                   200'000,
                   TWin32SystemTime{2024, 2, 4, 29, 0, 0, 0, 100}},
        TShiftCase{"BackOverTheNewYear",
                   {2025, 1, 3, 1, 0, 0, 1, 0},
                   -2 * kSecondUs,
                   TWin32SystemTime{2024, 12, 2, 31, 23, 59, 59, 0}},
        TShiftCase{"UnderHalfAMillisecondIsNone",
                   {2024, 6, 6, 15, 12, 0, 0, 0},
                   499,
                   TWin32SystemTime{2024, 6, 6, 15, 12, 0, 0, 0}},
        TShiftCase{"HalfAMillisecondRoundsAwayFromZero",
                   {2024, 6, 6, 15, 12, 0, 0, 0},
                   -500,
                   TWin32SystemTime{2024, 6, 6, 15, 11, 59, 59, 999}},
        TShiftCase{"ADayOfTheWeekGivenWrongIsNotCarried",
                   {2024, 6, 0, 15, 12, 0, 0, 0},
                   86'400 * kSecondUs,
                   TWin32SystemTime{2024, 6, 0, 16, 12, 0, 0, 0}},
        TShiftCase{"NoCalendarDate", {2024, 2, 5, 30, 12, 0, 0, 0}, 0, std::nullopt},
        TShiftCase{"NoTimeOfDay", {2024, 2, 4, 29, 24, 0, 0, 0}, 0, std::nullopt},
        TShiftCase{"BeforeTheFirstYear", {1601, 1, 1, 1, 0, 0, 0, 0}, -1'000, std::nullopt},
        TShiftCase{"AfterTheLastYear", {30827, 12, 0, 31, 23, 59, 59, 999}, 1'000, std::nullopt},
        TShiftCase{"AnOffsetOfNoUse", {2024, 6, 6, 15, 12, 0, 0, 0}, INT64_MIN, std::nullopt}),
    [](const ::testing::TestParamInfo<TShiftCase>& param) { return param.param.name; });

} // namespace
} // namespace quorvel
