/*
 * Tests SetLocalClock, which turns a date-time value into a calendar record for a clock setter and
 * returns the setter's answer. The parameterized cases trace values to the exact TSystemTime the
 * recording setter receives: the zero date, fractional days, a leap day, rounding to the
 * millisecond, and carry across midnight and a year end. The other tests check that the setter's
 * answer is passed back. They also check that values naming no date are refused without any call
 * to the setter.
 */
#include "sntp/SetLocalClock.h"

#include "datetime/CivilDate.h"
#include "tests/support/Fakes.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using test::TRecordingClockSetter;

// Days from the zero of date-time values to midnight at the start of a date.
TDateTime Midnight(int year, int month, int day) {
    return static_cast<TDateTime>(DayNumberFromCivil({year, month, day}));
}

TDateTime Ms(double milliseconds) {
    // Turns milliseconds into a fraction of a day, so 12 hours gives 0.5.
    return milliseconds / static_cast<double>(kMsPerDay);
}

// The record lists year, month, weekday, day, hour, minute, second and millisecond. By these cases
// Sunday is 0: Saturday 30 December 1899 has 6 and Thursday 29 February 2024 has 4.
struct TRecordCase {
    std::string name;
    TDateTime value;
    TSystemTime record;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TRecordCase& c, std::ostream* os) {
    *os << c.name;
}

class SetLocalClockRecordTest : public ::testing::TestWithParam<TRecordCase> {};

TEST_P(SetLocalClockRecordTest, HandsTheSetterTheRoundedCalendarRecord) {
    TRecordingClockSetter setter(true);
    EXPECT_TRUE(SetLocalClock(GetParam().value, setter));
    // The setter must be called exactly once, with the whole record.
    EXPECT_EQ(setter.Calls(), std::vector<TSystemTime>{GetParam().record});
}

// Value 0 is 30 December 1899 and 2 is 1 January 1900, so 2.75 is that day at 18:00. Rounding to
// the nearest millisecond can move the date: 0.6 ms before 1 March stays 23:59:59.999 on 29
// February, while 0.5 ms before becomes 1 March 00:00:00.000.
INSTANTIATE_TEST_SUITE_P(
    Values, SetLocalClockRecordTest,
    ::testing::Values(
        TRecordCase{"ZeroIsSaturdayTheThirtiethOfDecember1899", 0.0, {1899, 12, 6, 30, 0, 0, 0, 0}},
        TRecordCase{"QuarterDaysAfterANewYear", 2.75, {1900, 1, 1, 1, 18, 0, 0, 0}},
        TRecordCase{"Noon", 45'000.5, {2023, 3, 3, 15, 12, 0, 0, 0}},
        TRecordCase{"LeapDay",
                    Midnight(2024, 2, 29) + Ms(12 * kMsPerHour + 15 * kMsPerMinute + 7'123),
                    {2024, 2, 4, 29, 12, 15, 7, 123}},
        TRecordCase{"RoundsDownBelowHalfAMillisecond",
                    Midnight(2024, 2, 29) + Ms(1'000.4),
                    {2024, 2, 4, 29, 0, 0, 1, 0}},
        TRecordCase{"RoundsUpFromHalfAMillisecond",
                    Midnight(2024, 2, 29) + Ms(1'000.6),
                    {2024, 2, 4, 29, 0, 0, 1, 1}},
        TRecordCase{"LastMillisecondOfTheDayStays",
                    Midnight(2024, 3, 1) - Ms(0.6),
                    {2024, 2, 4, 29, 23, 59, 59, 999}},
        TRecordCase{"HalfAMillisecondBeforeMidnightIsTheNextDay",
                    Midnight(2024, 3, 1) - Ms(0.5),
                    {2024, 3, 5, 1, 0, 0, 0, 0}},
        TRecordCase{"LessThanHalfAMillisecondBeforeMidnightIsTheNextDay",
                    Midnight(2024, 3, 1) - Ms(0.4),
                    {2024, 3, 5, 1, 0, 0, 0, 0}},
        TRecordCase{"NextDayCarriesIntoTheNextYear",
                    Midnight(2024, 1, 1) - Ms(0.2),
                    {2024, 1, 1, 1, 0, 0, 0, 0}},
        TRecordCase{"BeyondTheEraOfNtpTimestamps",
                    Midnight(2036, 2, 7) + Ms(6 * kMsPerHour),
                    {2036, 2, 4, 7, 6, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<TRecordCase>& param) { return param.param.name; });

TEST(SetLocalClockTest, AnswersWhatTheSetterAnswers) {
    TRecordingClockSetter refusing(false);
    EXPECT_FALSE(SetLocalClock(45'000.5, refusing));
    // A refusal still reaches the setter once; SetLocalClock only passes its answer back.
    EXPECT_EQ(refusing.Calls().size(), 1U);
    TRecordingClockSetter accepting(true);
    EXPECT_TRUE(SetLocalClock(45'000.5, accepting));
    EXPECT_EQ(accepting.Calls().size(), 1U);
}

TEST(SetLocalClockTest, AValueThatIsNoDateNeverReachesTheSetter) {
    for (const TDateTime value :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity(), 1e300, -1e300}) {
        TRecordingClockSetter setter(true);
        // NaN, both infinities and plus or minus 1e300 name no calendar date, so the answer is
        // false and no record is built.
        EXPECT_FALSE(SetLocalClock(value, setter)) << value;
        EXPECT_TRUE(setter.Calls().empty()) << value;
    }
}

} // namespace
} // namespace quorvel
