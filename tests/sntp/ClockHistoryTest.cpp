/*
 * Tests a saved history of clock measurements and of clock settings, and how it is written to text
 * and read back. A measurement records the server's offset and bound, the host, and a point given
 * as wall clock, tick count and system-start identity. A setting is a step this program made.
 * EncodeClockHistory writes a history within a byte cap and DecodeClockHistory reads it back whole
 * or not at all; ClockHistoryVersion reads only the header's number. ForgetOld prunes by age
 * against a given now, and AddMeasurement records a step by anyone when the wall clock less the
 * tick count jumps between two measurements of one start by more than their doubt and this
 * program's settings explain.
 */
#include "sntp/ClockHistory.h"

#include "platform/StateFile.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

// Two start identities: tick counts are compared only between measurements that carry the same
// one.
const std::string kBoot = "6e1f7a52-0c1d-4c3b-9a8e-2b7d5f4e3a21";
const std::string kOtherBoot = "0d9b6c3e-7f1a-4e2d-8c5b-1a2b3c4d5e6f";
// The wall clock less the tick count in this start of the system.
constexpr std::int64_t kWallLessTickMs = 3'974'000'000'000;
constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::int64_t kDayMs = 86'400'000;

// Each point's wall clock is wallLessTickMs plus its tick, so calls that keep the default
// wallLessTickMs and boot have no step between them.
THistoryMeasurement At(std::int64_t tickMs, std::int64_t offsetUs, std::int64_t boundUs = 500,
                       std::int64_t wallLessTickMs = kWallLessTickMs,
                       const std::string& boot = kBoot) {
    return {{wallLessTickMs + tickMs, tickMs, boot}, "europe.pool.test", offsetUs, boundUs, false};
}

// One of each form the encoder must keep: an authenticated flag, a setting, a second host, a wall
// clock moved 12 ms against the ticks, close to the 12 345 µs setting just before it, and an empty
// start identity.
TClockHistory Sample() {
    TClockHistory history;
    AddMeasurement(history, At(1'000, 12'345));
    history.measurements.back().authenticated = true;
    AddSetting(history, {kWallLessTickMs + 2'000, 2'000, kBoot}, 12'345);
    AddMeasurement(history, At(3'000, -250, 600, kWallLessTickMs + 12));
    history.measurements.back().host = "nts.example.test";
    AddMeasurement(history, At(9'000, 40, 1, kWallLessTickMs, ""));
    return history;
}

TEST(ClockHistoryTest, ARecordReadsBackAsWritten) {
    const TClockHistory history = Sample();
    const std::string text = EncodeClockHistory(history, IStateFile::kMaxBytes);
    EXPECT_EQ(ClockHistoryVersion(text), kClockHistoryVersion);
    EXPECT_EQ(DecodeClockHistory(text), history);
    // An empty history round-trips too, so the encoder's header and end line stand on their own.
    EXPECT_EQ(DecodeClockHistory(EncodeClockHistory({}, IStateFile::kMaxBytes)), TClockHistory{});
}

// Each case edits the first place where from occurs in the encoded Sample, replacing it with to;
// the result must decode to nothing rather than to a partial history.
struct TDamageCase {
    const char* name;
    std::string from;
    std::string to;
};

void PrintTo(const TDamageCase& c, std::ostream* out) {
    *out << c.name;
}

class DamagedHistoryTest : public ::testing::TestWithParam<TDamageCase> {};

TEST_P(DamagedHistoryTest, IsNoHistory) {
    std::string text = EncodeClockHistory(Sample(), IStateFile::kMaxBytes);
    const std::size_t at = text.find(GetParam().from);
    // If the encoder's format no longer contains from, this fails loudly, so a case can never pass
    // without damaging anything.
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, GetParam().from.size(), GetParam().to);
    EXPECT_EQ(DecodeClockHistory(text), std::nullopt) << text;
}

// Every case keeps the text otherwise well formed, so each one checks a single rule of the
// decoder: the end line is last, the version is known, host and boot numbers refer to declared
// entries numbered in order, flags are 0 or 1, ticks are not negative, offsets are in range, and
// fields are neither missing nor extra.
INSTANTIATE_TEST_SUITE_P(
    Records, DamagedHistoryTest,
    ::testing::Values(TDamageCase{"CutShort", "end\n", ""},
                      TDamageCase{"CutInALine", "end\n", "en"},
                      TDamageCase{"AfterTheEnd", "end\n", "end\nm 1\n"},
                      TDamageCase{"NewerVersion", "history 1\n", "history 2\n"},
                      TDamageCase{"OtherKind", "quorvel clock history", "quorvel internet clock"},
                      TDamageCase{"HostNumberUnknown", " 1 -250 ", " 7 -250 "},
                      TDamageCase{"BootNumberUnknown", " 0 0 12345 ", " 3 0 12345 "},
                      TDamageCase{"BoundOfNothing", " 600 0\n", " 0 0\n"},
                      TDamageCase{"FlagNotAFlag", " 600 0\n", " 600 2\n"},
                      TDamageCase{"NegativeTick", " 1000 0 0 ", " -1000 0 0 "},
                      TDamageCase{"OffsetBeyondTenYears", " 12345 500 ", " 999999999999999 500 "},
                      TDamageCase{"StepOfNoOne", " q 12345", " x 12345"},
                      TDamageCase{"HostWithASpace", "host 1 nts", "host 1 n ts"},
                      TDamageCase{"BootNumberedOutOfOrder", "boot 0 ", "boot 1 "},
                      TDamageCase{"ExtraField", " 600 0\n", " 600 0 0\n"}),
    [](const ::testing::TestParamInfo<TDamageCase>& c) { return c.param.name; });

TEST(ClockHistoryTest, ANewerVersionIsToldFromADamagedOne) {
    // The version is read from the header line alone, so a file of a newer version is told apart
    // from a damaged one; a header whose number is not a number, or an empty text, gives no
    // version.
    EXPECT_EQ(ClockHistoryVersion("quorvel clock history 7\nwhatever\n"), 7);
    EXPECT_EQ(ClockHistoryVersion("quorvel clock history x\n"), std::nullopt);
    EXPECT_EQ(ClockHistoryVersion(""), std::nullopt);
}

TEST(ClockHistoryTest, WhatIsOlderThanAMonthIsForgotten) {
    TClockHistory history;
    // Now is 40 days past the zero of the ticks, so the measurement and setting at day 9 are 31
    // days old and go, while those at day 10 plus a minute are a minute short of 30 days and stay.
    const std::int64_t nowUtcMs = kWallLessTickMs + 40 * kDayMs;
    AddMeasurement(history, At(9 * kDayMs, 1));
    AddSetting(history, {kWallLessTickMs + 9 * kDayMs, 9 * kDayMs, kBoot}, 5);
    AddMeasurement(history, At(10 * kDayMs + kMinuteMs, 2));
    AddSetting(history, {kWallLessTickMs + 10 * kDayMs + kMinuteMs, 10 * kDayMs + kMinuteMs, kBoot},
               6);
    // A clock once set a year ahead left a measurement in its future.
    AddMeasurement(history, At(20 * kDayMs, 3, 500, kWallLessTickMs + 365 * kDayMs));
    // The measurement taken under a clock set a year ahead has its wall time about 345 days after
    // now, and ForgetOld drops it as well.
    ForgetOld(history, nowUtcMs);
    ASSERT_EQ(history.measurements.size(), 1u);
    EXPECT_EQ(history.measurements[0].offsetUs, 2);
    ASSERT_EQ(history.steps.size(), 1u);
    EXPECT_EQ(history.steps[0].amountUs, 6);
}

// 30 × 24 × 60 = 43 200 measurements, one a minute, alternating between two hosts, are more than
// the cap can hold.
TEST(ClockHistoryTest, AMonthOfMeasurementsEveryMinuteFitsTheFileByDroppingTheOldest) {
    TClockHistory history;
    const std::int64_t count = 30 * 24 * 60;
    for (std::int64_t i = 0; i < count; ++i) {
        AddMeasurement(history, At(i * kMinuteMs, -123'456 - i, 1'234));
        history.measurements.back().host = i % 2 ? "europe.pool.test" : "time.cloudflare.test";
    }
    const std::string text = EncodeClockHistory(history, IStateFile::kMaxBytes);
    EXPECT_LE(text.size(), IStateFile::kMaxBytes);
    const std::optional<TClockHistory> kept = DecodeClockHistory(text);
    ASSERT_TRUE(kept);
    // The newest are all there, in order; only the oldest went, and not
    // more of them than the room asked for.
    ASSERT_GT(kept->measurements.size(), 600u);
    // Within 200 bytes of the cap: the encoder fills the room it has instead of dropping a large
    // block.
    EXPECT_GT(text.size(), IStateFile::kMaxBytes - 200);
    EXPECT_EQ(kept->measurements.back(), history.measurements.back());
    const std::size_t dropped = history.measurements.size() - kept->measurements.size();
    // The kept measurements are one unbroken tail of the original, starting right after the
    // dropped count.
    EXPECT_EQ(kept->measurements.front(), history.measurements[dropped]);
}

// The case fixes the two measurements and any setting between them; stepUs is the sum of the steps
// by anyone that AddMeasurement must record.
struct TStepCase {
    const char* name;
    // The wall clock less the tick count at the second measurement, against the first.
    std::int64_t movedMs;
    // A setting by this program in between, in microseconds; 0 for none.
    std::int64_t setUs;
    std::int64_t boundUs;
    std::string secondBoot;
    // The step by anyone that is seen; 0 for none.
    std::int64_t stepUs;
};

void PrintTo(const TStepCase& c, std::ostream* out) {
    *out << c.name;
}

class StepTest : public ::testing::TestWithParam<TStepCase> {};

// The two measurements are two minutes apart with the same 100 µs offset, so any jump in the wall
// clock less the tick count must be a step: a setting of this program at the two-minute tick, or
// else a step by anyone.
TEST_P(StepTest, IsSeenBeyondTheBoundsAndWhatThisProgramSet) {
    const TStepCase& c = GetParam();
    TClockHistory history;
    AddMeasurement(history, At(kMinuteMs, 100, c.boundUs));
    if (c.setUs != 0) {
        AddSetting(history, {kWallLessTickMs + 2 * kMinuteMs, 2 * kMinuteMs, kBoot}, c.setUs);
    }
    // Only the second measurement has its wall clock moved by movedMs and may come from another
    // start.
    AddMeasurement(history,
                   At(3 * kMinuteMs, 100, c.boundUs, kWallLessTickMs + c.movedMs, c.secondBoot));
    std::int64_t seenUs = 0;
    for (const THistoryStep& step : history.steps) {
        if (step.by == THistoryStep::TBy::Anyone) {
            seenUs += step.amountUs;
            // Between the two, in this start of the system.
            EXPECT_GT(step.at.tickMs, kMinuteMs);
            EXPECT_LT(step.at.tickMs, 3 * kMinuteMs);
            EXPECT_EQ(step.at.boot, kBoot);
        }
    }
    EXPECT_EQ(seenUs, c.stepUs);
    // Finding a step adds no measurement.
    EXPECT_EQ(history.measurements.size(), 2u);
}

// Worked cases: a 2 000 ms move with 500 µs bounds is a 2 000 000 µs step; 2 500 ms beside a 1 500
// 000 µs setting leaves 1 000 000 µs by anyone; 50 ms lies within two bounds of 30 ms; 4 ms
// exceeds two 0.5 ms bounds but stays within the readings' own tolerance and counts as no step.
INSTANTIATE_TEST_SUITE_P(
    Steps, StepTest,
    ::testing::Values(TStepCase{"None", 0, 0, 500, kBoot, 0},
                      TStepCase{"WithinTheReadingsOwnDoubt", 4, 0, 500, kBoot, 0},
                      TStepCase{"WithinTheBounds", 50, 0, 30'000, kBoot, 0},
                      TStepCase{"ForwardBeyondTheBounds", 2'000, 0, 500, kBoot, 2'000'000},
                      TStepCase{"BackBeyondTheBounds", -700, 0, 500, kBoot, -700'000},
                      TStepCase{"OursIsNoOneElses", 1'500, 1'500'000, 500, kBoot, 0},
                      TStepCase{"AnotherStepBesideOurs", 2'500, 1'500'000, 500, kBoot, 1'000'000},
                      // Tick counts of two starts of the system cannot be compared.
                      TStepCase{"AcrossAStartOfTheSystem", 90'000, 0, 500, kOtherBoot, 0},
                      TStepCase{"WithoutAnIdentityForTheStart", 90'000, 0, 500, "", 0}),
    [](const ::testing::TestParamInfo<TStepCase>& c) { return c.param.name; });

} // namespace
} // namespace quorvel
