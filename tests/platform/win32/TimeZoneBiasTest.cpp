/*
 * Checks OffsetMinutesFromTimeZoneRecord. It takes the period id that a time zone query reports,
 * together with the zone's biases, and gives local time minus UTC in minutes. Windows biases count
 * UTC minus local, so each result is the negated sum of Bias and the bias of the period in effect.
 * Impossible periods or sums give nothing.
 */
#include "platform/win32/TimeZoneBias.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// `zone` holds Bias, StandardBias, DaylightBias and the two transition months, as the list comment
// below spells out.
struct TBiasCase {
    const char* name;
    std::uint32_t periodId;
    TTimeZoneRecord zone;
    // Empty when no offset can be given for the case.
    std::optional<int> offsetMinutes;
};

// Prints only the case name, so a failing parameter stays short in gtest's output.
void PrintTo(const TBiasCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class TimeZoneBiasTest : public ::testing::TestWithParam<TBiasCase> {};

// Worked cases: 300 plus a standard bias of 15 gives -315. -60 plus a daylight bias of -60 gives
// 120. A period whose transition month is 0 ignores its extra bias. An unknown period adds
// neither. -1440 (a whole day) is refused. INT32_MAX twice would overflow and gives nothing
// instead. Id 3 and the invalid id give nothing.
TEST_P(TimeZoneBiasTest, GivesLocalMinusUtcForThePeriodInEffect) {
    EXPECT_EQ(OffsetMinutesFromTimeZoneRecord(GetParam().periodId, GetParam().zone),
              GetParam().offsetMinutes);
}

// Bias, StandardBias, DaylightBias, StandardDate.wMonth, DaylightDate.wMonth.
INSTANTIATE_TEST_SUITE_P(
    Periods, TimeZoneBiasTest,
    ::testing::Values(
        TBiasCase{"NoDaylightTimeUsesBiasAlone", kTimeZoneIdUnknown, {-120, 30, -60, 10, 3}, 120},
        TBiasCase{"IndiaHasNoDaylightTime", kTimeZoneIdUnknown, {-330, 0, 0, 0, 0}, 330},
        TBiasCase{"NewfoundlandStandard", kTimeZoneIdStandard, {210, 0, -60, 11, 3}, -210},
        TBiasCase{"StandardAddsStandardBias", kTimeZoneIdStandard, {300, 15, -60, 11, 3}, -315},
        TBiasCase{"StandardWithoutItsMonthUsesBiasAlone",
                  kTimeZoneIdStandard,
                  {300, 15, -60, 0, 3},
                  -300},
        TBiasCase{"DaylightAddsDaylightBias", kTimeZoneIdDaylight, {-60, 0, -60, 10, 3}, 120},
        TBiasCase{
            "DaylightWithoutItsMonthUsesBiasAlone", kTimeZoneIdDaylight, {-60, 0, -60, 10, 0}, 60},
        TBiasCase{"FailedQuery", kTimeZoneIdInvalid, {0, 0, 0, 0, 0}, std::nullopt},
        TBiasCase{"UnknownPeriod", 3, {0, 0, 0, 0, 0}, std::nullopt},
        TBiasCase{"ADayOrMoreIsNoOffset", kTimeZoneIdUnknown, {-1440, 0, 0, 0, 0}, std::nullopt},
        TBiasCase{"HugeBiasesDoNotOverflow",
                  kTimeZoneIdStandard,
                  {INT32_MAX, INT32_MAX, 0, 1, 0},
                  std::nullopt}),
    [](const ::testing::TestParamInfo<TBiasCase>& testCase) { return testCase.param.name; });

} // namespace
} // namespace quorvel
