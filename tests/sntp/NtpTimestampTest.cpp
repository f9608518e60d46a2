/*
 * Tests conversion between date-time values, counted in days in a local zone, and NTP timestamps
 * of 32-bit seconds plus a 2^-32 s fraction. LocalTimeOffset turns a fixed zone offset in minutes
 * into days and throws the time-zone error when the offset is missing or a whole day or more.
 * Encoding and decoding apply that offset and pass its error on. Decoding is checked across the
 * wrap of the 32-bit seconds, splitting is checked on era edges and rounding, and round trips must
 * return the exact value.
 */
#include "sntp/NtpTimestamp.h"
#include "net/IdException.h"
#include "sntp/IdGlobalProtocols.h"
#include "tests/sntp/NtpTestTime.h"
#include "tests/support/Fakes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel {
namespace {

using test::kOneMsDays;
using test::kSameTimeDays;
using test::TFixedTimeZone;
using test::TLocalTime;

// Offsets in minutes east of UTC; west is negative, so 3:30 west is -210.
constexpr int kUtc = 0;
constexpr int kOneHourEast = 60;
constexpr int kTwoHoursEast = 120;
constexpr int kThreeThirtyWest = -210;
constexpr int kFiveThirtyEast = 330;

// --- LocalTimeOffset -------------------------------------------------------

struct TOffsetCase {
    int offsetMinutes;
    double expectedDays;
};

class LocalTimeOffsetTest : public ::testing::TestWithParam<TOffsetCase> {};

TEST_P(LocalTimeOffsetTest, IsTheZoneOffsetInDays) {
    TFixedTimeZone zone(GetParam().offsetMinutes);
    EXPECT_DOUBLE_EQ(LocalTimeOffset(zone), GetParam().expectedDays);
}

// -210 minutes is -210/1440 = -0.1458333… days and 330 is 0.2291666… days; -1439 is the furthest
// west offset accepted, since ±1440 is rejected below.
INSTANTIATE_TEST_SUITE_P(Zones, LocalTimeOffsetTest,
                         ::testing::Values(TOffsetCase{kUtc, 0.0},
                                           TOffsetCase{kOneHourEast, 1.0 / 24},
                                           TOffsetCase{kTwoHoursEast, 2.0 / 24},
                                           TOffsetCase{kThreeThirtyWest, -0.1458333333333333},
                                           TOffsetCase{kFiveThirtyEast, 0.2291666666666667},
                                           TOffsetCase{-1439, -1439.0 / 1440}));

TEST(LocalTimeOffsetFailureTest, AnUnknownOrImpossibleOffsetRaisesTheTimeZoneError) {
    // An empty optional stands for an unknown offset; ±1440 is a full day, and the int minimum is
    // the extreme negative. Each of the four must throw.
    for (const std::optional<int> offset :
         {std::optional<int>{}, std::optional<int>{1440}, std::optional<int>{-1440},
          std::optional<int>{std::numeric_limits<int>::min()}}) {
        TFixedTimeZone zone(offset);
        try {
            LocalTimeOffset(zone);
            ADD_FAILURE() << "no error for " << offset.value_or(0);
        } catch (const EIdFailedToRetreiveTimeZoneInfo& error) {
            EXPECT_STREQ(error.what(), "Failed attempting to retrieve time zone information.");
        }
    }
}

TEST(LocalTimeOffsetFailureTest, ConversionsPassTheErrorOn) {
    TFixedTimeZone zone(std::nullopt);
    EXPECT_THROW(EncodeNtpTimestamp(42370.0, zone), EIdFailedToRetreiveTimeZoneInfo);
    // Decoding is checked only against the base EIdException type.
    EXPECT_THROW(DecodeNtpTimestamp({3660595200u, 0}, zone), EIdException);
}

// --- Decoding --------------------------------------------------------------

struct TDecodeCase {
    const char* name;
    int offsetMinutes;
    TNtpTimestamp timestamp;
    TLocalTime expected;
};

// Names a failing case by its name instead of its raw bytes.
void PrintTo(const TDecodeCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class DecodeNtpTimestampTest : public ::testing::TestWithParam<TDecodeCase> {};

TEST_P(DecodeNtpTimestampTest, GivesTheLocalTime) {
    TFixedTimeZone zone(GetParam().offsetMinutes);
    // Compared within a hundredth of a millisecond, since decoding and TLocalTime::Value reach the
    // value by different arithmetic.
    EXPECT_NEAR(DecodeNtpTimestamp(GetParam().timestamp, zone), GetParam().expected.Value(),
                kSameTimeDays);
}

// Seconds 0x80000000 decode to 1968-01-20, 0xFFFFFFFF is followed by 0 at 2036-02-07 06:28:16, and
// 0x7FFFFFFF reaches 2104-02-26. Zones shift the local result: 3:30 west takes 2016-01-01 00:00
// back to 20:30 the day before.
INSTANTIATE_TEST_SUITE_P(
    Eras, DecodeNtpTimestampTest,
    ::testing::Values(
        TDecodeCase{"Year2016", kUtc, {3660595200u, 0}, {{2016, 1, 1}}},
        TDecodeCase{"Year2016TwoHoursEast", kTwoHoursEast, {3660595200u, 0}, {{2016, 1, 1}, 2}},
        TDecodeCase{"Year2016ThreeThirtyWest",
                    kThreeThirtyWest,
                    {3660595200u, 0},
                    {{2015, 12, 31}, 20, 30}},
        TDecodeCase{
            "FirstSecondOfEraZeroCoverage", kUtc, {0x8000'0000u, 0}, {{1968, 1, 20}, 3, 14, 8}},
        TDecodeCase{"LastHalfSecondOfEraZero",
                    kUtc,
                    {0xFFFF'FFFFu, 0x8000'0000u},
                    {{2036, 2, 7}, 6, 28, 15, 500}},
        TDecodeCase{"StartOfEraOne", kUtc, {0, 0}, {{2036, 2, 7}, 6, 28, 16}},
        TDecodeCase{"StartOfEraOneTwoHoursEast", kTwoHoursEast, {0, 0}, {{2036, 2, 7}, 8, 28, 16}},
        TDecodeCase{"Year2040",
                    kUtc,
                    test::NtpTimestampAt({{2040, 6, 15}, 8, 0, 0, 250}, kUtc),
                    {{2040, 6, 15}, 8, 0, 0, 250}},
        TDecodeCase{
            "LastSecondOfEraOneCoverage", kUtc, {0x7FFF'FFFFu, 0}, {{2104, 2, 26}, 9, 42, 23}}),
    [](const ::testing::TestParamInfo<TDecodeCase>& testCase) { return testCase.param.name; });

// With no fraction, the 2016 timestamp must decode to exactly 42370.0, the value the table above
// expects for 2016-01-01 at midnight.
TEST(DecodeNtpTimestampTest, TheYear2016DecodesExactly) {
    TFixedTimeZone zone(kUtc);
    EXPECT_EQ(DecodeNtpTimestamp({3660595200u, 0}, zone), 42370.0);
}

struct TFractionCase {
    std::uint32_t fraction;
    double seconds;
};

class FractionTest : public ::testing::TestWithParam<TFractionCase> {};

TEST_P(FractionTest, IsKeptAsFinelyAsADateTimeValueCanHoldIt) {
    TFixedTimeZone zone(kUtc);
    const TDateTime whole = DecodeNtpTimestamp({3660595200u, 0}, zone);
    const TDateTime withFraction = DecodeNtpTimestamp({3660595200u, GetParam().fraction}, zone);
    // The step between neighbouring date-time values of 2016: about 0.6 us.
    const double quantumDays = std::nextafter(whole, 2 * whole) - whole;
    // The tolerance is one step of a double at this magnitude, so the fraction may lose only what
    // the value itself cannot hold.
    EXPECT_NEAR(withFraction - whole, GetParam().seconds / 86'400, quantumDays)
        << GetParam().fraction;
}

// Fractions count 2^-32 s units: 1073741824 is 2^30, a quarter second; 4294967 units fall just
// under a millisecond and 4294968 just over; 3912715207 is the nearest unit to 0.911 s.
INSTANTIATE_TEST_SUITE_P(Fractions, FractionTest,
                         ::testing::Values(TFractionCase{1073741824u, 0.25},
                                           TFractionCase{2147483648u, 0.5},
                                           TFractionCase{3221225472u, 0.75},
                                           // Not cut to 999 ms: a hair short of the next second.
                                           TFractionCase{4294967295u, 0.99999999977},
                                           TFractionCase{4294967u, 0.00099999993},
                                           TFractionCase{4294968u, 0.00100000016},
                                           TFractionCase{3912715207u, 0.911}));

// --- Encoding --------------------------------------------------------------

TEST(EncodeNtpTimestampTest, KeepsTheOffsetOfNow) {
    TFixedTimeZone utc(kUtc);
    EXPECT_EQ(EncodeNtpTimestamp(42370.0, utc), (TNtpTimestamp{3660595200u, 0}));
    TFixedTimeZone oneHourEast(kOneHourEast);
    // Noon local one hour east is 11:00 UTC, 39600 s after midnight: 3660595200 + 39600 =
    // 3660634800.
    EXPECT_EQ(EncodeNtpTimestamp(42370.5, oneHourEast), (TNtpTimestamp{3660634800u, 0}));
}

TEST(EncodeNtpTimestampTest, KeepsPrecisionFinerThanAMillisecond) {
    TFixedTimeZone utc(kUtc);
    const double quarterMs = kOneMsDays / 4;
    const TNtpTimestamp encoded = EncodeNtpTimestamp(42370.0 + quarterMs, utc);
    EXPECT_EQ(encoded.seconds, 3660595200u);
    // A quarter millisecond is 2^32/4000 ≈ 1073742 units; 4096 units, under 1 µs, allow for the
    // double's rounding of the input.
    EXPECT_NEAR(encoded.fraction, 4294967296.0 / 4000, 4096);
}

struct TSplitCase {
    double secondsSince1900;
    TNtpTimestamp expected;
};

class NtpTimestampFromSecondsTest : public ::testing::TestWithParam<TSplitCase> {};

TEST_P(NtpTimestampFromSecondsTest, WrapsIntoTheEraOfTheTime) {
    EXPECT_EQ(NtpTimestampFromSeconds(GetParam().secondsSince1900), GetParam().expected);
}

// Worked rounding: 2^-34 s is a quarter unit, so 5 + (1 − 2^-34) s is 2^32 − 0.25 units past 5 and
// rounds up into 6, while 5 + 1.5·2^-33 s is 0.75 units and rounds to 1. Seconds at 2^32 or beyond
// wrap to the next era, and -0.5 wraps back.
INSTANTIATE_TEST_SUITE_P(
    EraEdges, NtpTimestampFromSecondsTest,
    ::testing::Values(TSplitCase{0.25, {0, 1073741824u}},
                      TSplitCase{4294967295.5, {4294967295u, 2147483648u}},
                      TSplitCase{4294967296.0, {0, 0}}, TSplitCase{4294967298.5, {2, 2147483648u}},
                      // 3912715206.656 units: cut, 0.911 s would go out below itself.
                      TSplitCase{0.911, {0, 3912715207u}},
                      // Within half a unit of the next second is that second.
                      TSplitCase{5.0 + (1.0 - 0x1p-34), {6, 0}}, TSplitCase{5.0 + 0x1p-34, {5, 0}},
                      TSplitCase{5.0 + 0x1.8p-33, {5, 1}},
                      // Before 1900: the last half second of the era before.
                      TSplitCase{-0.5, {4294967295u, 2147483648u}},
                      // No clock reads these; they must not be undefined behaviour.
                      TSplitCase{1e300, {0, 0}}, TSplitCase{NAN, {0, 0}}));

// --- Both ways -------------------------------------------------------------

struct TRoundTripCase {
    const char* name;
    TLocalTime local;
    // Added to the local time: what a clock read to the microsecond adds.
    int microseconds = 0;
};

void PrintTo(const TRoundTripCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class RoundTripTest : public ::testing::TestWithParam<TRoundTripCase> {};

// Each case runs in three zones, east, UTC and west, so decoding must undo exactly the offset that
// encoding applied.
TEST_P(RoundTripTest, DecodingAnEncodedTimeGivesItBackExactly) {
    for (const int offset : {kUtc, kOneHourEast, kThreeThirtyWest}) {
        TFixedTimeZone zone(offset);
        const TDateTime value =
            GetParam().local.Value() + GetParam().microseconds / 86'400'000'000.0;
        const TDateTime decoded = DecodeNtpTimestamp(EncodeNtpTimestamp(value, zone), zone);
        // A 2^-32 s unit is far finer than a date-time value's own step.
        EXPECT_EQ(decoded, value) << "offset " << offset << ", off by "
                                  << (decoded - value) * 86'400e6 << " us";
    }
}

// Cases span both eras and the edge between them, from a day after the 1968 start of coverage to
// the last millisecond before 2104's end, plus microsecond values that no millisecond field can
// express.
INSTANTIATE_TEST_SUITE_P(
    From1968To2104, RoundTripTest,
    ::testing::Values(
        TRoundTripCase{"Year1968", {{1968, 1, 21}, 12}},
        TRoundTripCase{"Year2000", {{2000, 1, 1}, 12, 34, 56, 789}},
        TRoundTripCase{"Year2024At911Ms", {{2024, 3, 10}, 10, 3, 53, 911}},
        TRoundTripCase{"Year2024ToTheMicrosecond", {{2024, 3, 10}, 10, 3, 53, 911}, 234},
        TRoundTripCase{"LastMicrosecondOfADay", {{2024, 3, 10}, 23, 59, 59, 999}, 999},
        TRoundTripCase{"EndOfEraZero", {{2036, 2, 7}, 6, 28, 15, 999}},
        TRoundTripCase{"StartOfEraOne", {{2036, 2, 7}, 6, 28, 16, 0}},
        TRoundTripCase{"Year2040", {{2040, 6, 15}, 8, 0, 0, 250}, 1},
        TRoundTripCase{"Year2104", {{2104, 1, 1}}},
        TRoundTripCase{"EndOf2104Coverage", {{2104, 2, 26}, 5, 42, 23, 999}}),
    [](const ::testing::TestParamInfo<TRoundTripCase>& testCase) { return testCase.param.name; });

} // namespace
} // namespace quorvel
