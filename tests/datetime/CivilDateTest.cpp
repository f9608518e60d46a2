/*
 * Checks the conversions between civil dates, day numbers and day of the week, and the rounding of
 * a TDateTime to its fields. Day 0 is 1899-12-30, and days before it are negative. Days of the
 * week run from 0 on Sunday, as the table shows: 1899-12-30 is a Saturday, 6, and 1900-01-01 is a
 * Monday, 1.
 */
#include "datetime/CivilDate.h"
#include "datetime/DateTimeValue.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

struct TDayCase {
    TCivilDate date;
    std::int64_t dayNumber;
    int dayOfWeek;
};

void PrintTo(const TDayCase& c, std::ostream* os) {
    *os << c.dayNumber;
}

class CivilDateTest : public ::testing::TestWithParam<TDayCase> {};

TEST_P(CivilDateTest, ConvertsBothWays) {
    const TDayCase& c = GetParam();
    EXPECT_EQ(DayNumberFromCivil(c.date), c.dayNumber);
    EXPECT_EQ(CivilFromDayNumber(c.dayNumber), c.date);
    EXPECT_EQ(DayOfWeekFromDayNumber(c.dayNumber), c.dayOfWeek);
}

// 1900-03-01 is day 61, not 62: from day 2 on 1 January, the 31 days of January and 28 of February
// are added, since 1900 has no 29 February.
INSTANTIATE_TEST_SUITE_P(
    Days, CivilDateTest,
    ::testing::Values(TDayCase{{1899, 12, 30}, 0, 6}, TDayCase{{1900, 1, 1}, 2, 1},
                      TDayCase{{1900, 3, 1}, 61, 4}, // 1900 was no leap year
                      TDayCase{{1970, 1, 1}, 25'569, 4}, TDayCase{{2000, 2, 29}, 36'585, 2},
                      TDayCase{{2016, 1, 1}, 42'370, 5}, TDayCase{{2016, 10, 21}, 42'664, 5},
                      TDayCase{{2036, 2, 7}, 49'712, 4}, TDayCase{{2104, 12, 31}, 74'876, 3},
                      TDayCase{{1899, 12, 29}, -1, 5}));

// Steps a week at a time over 80,800 days. At 23:59:59.999 each date must keep its own day and
// millisecond, not round into the next day.
TEST(DateTimeValueTest, EveryDayRoundTripsThroughItsFields) {
    for (std::int64_t day = -800; day < 80'000; day += 7) {
        const TCivilDate date = CivilFromDayNumber(day);
        ASSERT_EQ(DayNumberFromCivil(date), day);
        const TDateTimeFields f = FieldsFromDateTime(DateTimeFromFields(date, 23, 59, 59, 999));
        ASSERT_EQ(f.date, date);
        ASSERT_EQ(f.millisecond, 999);
    }
}

TEST(DateTimeValueTest, RoundsToTheNearestMillisecond) {
    const TDateTime midnight = DateTimeFromFields({2016, 10, 21}, 0, 0, 0, 0);
    // One millisecond as a fraction of a day. Going 0.49 of it before midnight rounds up to
    // midnight, while 0.51 of it rounds down to 23:59:59.999 of the day before.
    const double ms = 1.0 / 86'400'000.0;
    const TDateTimeFields justBefore = FieldsFromDateTime(midnight - 0.49 * ms);
    EXPECT_EQ(justBefore.date, (TCivilDate{2016, 10, 21}));
    EXPECT_EQ(justBefore.hour + justBefore.minute + justBefore.second + justBefore.millisecond, 0);
    EXPECT_EQ(justBefore.dayOfWeek, 5);
    const TDateTimeFields earlier = FieldsFromDateTime(midnight - 0.51 * ms);
    EXPECT_EQ(earlier.date, (TCivilDate{2016, 10, 20}));
    EXPECT_EQ(earlier.millisecond, 999);
}

} // namespace
} // namespace quorvel
