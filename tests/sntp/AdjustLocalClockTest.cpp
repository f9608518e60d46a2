/*
 * Tests that AdjustLocalClock turns an offset in days into microseconds rounded to the nearest,
 * calls the setter once with it and returns the setter's outcome. It must also reject any offset
 * that is not finite or is beyond kLargestAdjustmentDays without calling the setter.
 */
#include "sntp/AdjustLocalClock.h"

#include "datetime/TimeUnits.h"
#include "tests/support/Fakes.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using test::TRecordingClockSetter;

// One microsecond expressed in days, so a case can state an offset in microseconds of clock
// difference.
constexpr double kUsDays = 1.0 / (1e6 * kSecondsPerDay);

struct TOffsetCase {
    std::string name;
    double offsetDays;
    std::int64_t offsetUs;
};

// Makes gtest print the case name instead of the raw bytes of the struct.
void PrintTo(const TOffsetCase& c, std::ostream* os) {
    *os << c.name;
}

class AdjustLocalClockOffsetTest : public ::testing::TestWithParam<TOffsetCase> {};

TEST_P(AdjustLocalClockOffsetTest, HandsTheSetterTheRoundedMicroseconds) {
    TRecordingClockSetter setter(TClockSetResult::Set);
    EXPECT_EQ(AdjustLocalClock(GetParam().offsetDays, setter).result, TClockSetResult::Set);
    EXPECT_EQ(setter.Calls(), std::vector<std::int64_t>{GetParam().offsetUs});
}

// Rounding traces: 1.6 µs gives 2 and -1.4 µs gives -1. Positive offsets mean the local clock is
// slow. The largest case computes its expected microseconds with integer arithmetic, so floating
// error in the days value would show.
INSTANTIATE_TEST_SUITE_P(
    Offsets, AdjustLocalClockOffsetTest,
    ::testing::Values(TOffsetCase{"None", 0.0, 0},
                      TOffsetCase{"HalfASecondSlow", 0.5 / kSecondsPerDay, 500'000},
                      TOffsetCase{"TwoSecondsFast", -2.0 / kSecondsPerDay, -2'000'000},
                      TOffsetCase{"RoundsToTheNearestMicrosecond", 1.6 * kUsDays, 2},
                      TOffsetCase{"RoundsBelowHalfAMicrosecondDown", -1.4 * kUsDays, -1},
                      TOffsetCase{"AYearSlow", 365.0, 365LL * kSecondsPerDay * 1'000'000},
                      TOffsetCase{"TheLargestStep", kLargestAdjustmentDays,
                                  static_cast<std::int64_t>(kLargestAdjustmentDays) *
                                      kSecondsPerDay * 1'000'000}),
    [](const ::testing::TestParamInfo<TOffsetCase>& param) { return param.param.name; });

// The setter's refusal, including its text, comes back unchanged, after exactly one call.
TEST(AdjustLocalClockTest, AnswersWhatTheSetterAnswers) {
    TRecordingClockSetter refusing;
    refusing.AnswerWith({TClockSetResult::SystemSynchronises, "org.example.Error"});
    EXPECT_EQ(AdjustLocalClock(1.0 / kSecondsPerDay, refusing),
              (TClockSetOutcome{TClockSetResult::SystemSynchronises, "org.example.Error"}));
    EXPECT_EQ(refusing.Calls().size(), 1U);
}

TEST(AdjustLocalClockTest, AnOffsetOfNoUseNeverReachesTheSetter) {
    // The 1.001 factor lands just beyond the limit on either side. 1e300 days could not fit a
    // 64-bit microsecond count.
    for (const double offset :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity(), kLargestAdjustmentDays * 1.001,
          -kLargestAdjustmentDays * 1.001, 1e300}) {
        TRecordingClockSetter setter(TClockSetResult::Set);
        EXPECT_EQ(AdjustLocalClock(offset, setter).result, TClockSetResult::OffsetOutOfRange)
            << offset;
        EXPECT_TRUE(setter.Calls().empty()) << offset;
    }
}

} // namespace
} // namespace quorvel
