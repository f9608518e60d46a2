#include "sntp/ClockDrift.h"
#include "sntp/HistoryHint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quorvel {
namespace {

const std::string kBoot = "6e1f7a52-0c1d-4c3b-9a8e-2b7d5f4e3a21";
constexpr std::int64_t kWallLessTickMs = 3'974'000'000'000;
constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kDayMs = 24 * kHourMs;

// A clock that runs at ratePpm against the server, the first measurement
// 0.2 s slow; each step moves the wall clock by its amount from its tick on,
// and the offset back by as much.
class TDriftingClock {
public:
    explicit TDriftingClock(double ratePpm) : ratePpm_(ratePpm) {}
    void Measure(std::int64_t tickMs, std::int64_t boundUs, const std::string& boot = kBoot) {
        const double offsetUs = 200'000 - ratePpm_ * 1e-3 * static_cast<double>(tickMs) -
                                static_cast<double>(steppedUs_);
        AddMeasurement(history, {{kWallLessTickMs + steppedUs_ / 1'000 + tickMs, tickMs, boot},
                                 "europe.pool.test",
                                 std::llround(offsetUs),
                                 boundUs,
                                 false});
    }
    // ours: a setting by this program, recorded; else a step by anyone, seen only by its effect.
    void Step(std::int64_t tickMs, std::int64_t amountUs, bool ours) {
        steppedUs_ += amountUs;
        if (ours) {
            AddSetting(history, {kWallLessTickMs + steppedUs_ / 1'000 + tickMs, tickMs, kBoot},
                       amountUs);
        }
    }
    TClockHistory history;

private:
    double ratePpm_;
    std::int64_t steppedUs_ = 0;
};

struct TDriftCase {
    const char* name;
    double ratePpm;
    // Measurements every this long, with this bound, count of them.
    std::int64_t everyMs;
    std::int64_t boundUs;
    int count;
    // Steps after the first measurement: by this program, and by anyone.
    std::int64_t oursUs;
    std::int64_t anyoneUs;
    // What is told: nothing, or a drift within its uncertainty of the rate.
    bool told;
};

void PrintTo(const TDriftCase& c, std::ostream* out) {
    *out << c.name;
}

class DriftTest : public ::testing::TestWithParam<TDriftCase> {};

TEST_P(DriftTest, StepsAreLeftOutAndTooLittleSaysNothing) {
    const TDriftCase& c = GetParam();
    TDriftingClock clock(c.ratePpm);
    for (int i = 0; i < c.count; ++i) {
        const std::int64_t tickMs = kHourMs + i * c.everyMs;
        clock.Measure(tickMs, c.boundUs);
        if (i == 0 && c.oursUs != 0) {
            clock.Step(tickMs + 1'000, c.oursUs, true);
        }
        if (i == 0 && c.anyoneUs != 0) {
            clock.Step(tickMs + 2'000, c.anyoneUs, false);
        }
    }
    const std::optional<TClockDrift> drift = DriftOf(clock.history);
    ASSERT_EQ(drift.has_value(), c.told);
    if (!drift) {
        return;
    }
    EXPECT_NEAR(drift->ppm, c.ratePpm, drift->uncertaintyPpm);
    // Its doubt: both bounds and the readings' own, over the time between them.
    const double spanUs = static_cast<double>((c.count - 1) * c.everyMs) * 1e3;
    EXPECT_NEAR(drift->uncertaintyPpm, (2.0 * c.boundUs + kStepReadToleranceUs) / spanUs * 1e6,
                drift->uncertaintyPpm * 1e-3);
    EXPECT_LE(drift->uncertaintyPpm, std::fabs(drift->ppm) * kDriftDoubtShare);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, DriftTest,
    ::testing::Values(
        TDriftCase{"LosesOverADay", -9.26, kHourMs, 20'000, 25, 0, 0, true},
        TDriftCase{"GainsOverADay", 12, kHourMs, 20'000, 25, 0, 0, true},
        TDriftCase{"OurSettingIsNoDrift", -9.26, kHourMs, 20'000, 25, 800'000, 0, true},
        TDriftCase{"AStepByAnyoneIsNoDrift", 12, kHourMs, 20'000, 25, 0, -3'000'000, true},
        TDriftCase{"BothSteps", 50, kHourMs, 20'000, 25, 400'000, 90'000'000, true},
        // 9 ppm over two hours is 65 ms, beside 45 ms of doubt.
        TDriftCase{"TooCloseForItsBounds", -9.26, kHourMs, 20'000, 3, 0, 0, false},
        TDriftCase{"OneMeasurement", -9.26, kHourMs, 20'000, 1, 0, 0, false},
        // A clock that keeps time has no drift to tell.
        TDriftCase{"NoneToTell", 0, kHourMs, 20'000, 25, 0, 0, false},
        // A loopback server's small bounds tell a fast rate within minutes.
        TDriftCase{"FastRateSoon", 1'000, 60'000, 300, 3, 0, 0, true}),
    [](const ::testing::TestParamInfo<TDriftCase>& c) { return c.param.name; });

TEST(DriftTest, IsWorkedOutWithinOneStartOfTheSystem) {
    TDriftingClock clock(-9.26);
    for (int i = 0; i < 24; ++i) {
        clock.Measure(kHourMs + i * kHourMs, 20'000, "0d9b6c3e-7f1a-4e2d-8c5b-1a2b3c4d5e6f");
    }
    // Since the start, one measurement: the day before is of another start.
    clock.Measure(kHourMs, 20'000);
    EXPECT_EQ(DriftOf(clock.history), std::nullopt);
    clock.Measure(30 * kHourMs, 20'000);
    EXPECT_TRUE(DriftOf(clock.history));
}

TEST(RangeTest, CountsSinceTheLastStepWithTheBounds) {
    TDriftingClock clock(0);
    clock.Measure(kHourMs, 4'000);
    EXPECT_EQ(RangeOf(clock.history), std::nullopt);
    clock.Step(kHourMs + 1'000, 200'000, true);
    clock.Measure(2 * kHourMs, 5'000);
    // One since the setting is no range yet.
    EXPECT_EQ(RangeOf(clock.history), std::nullopt);
    clock.Measure(3 * kHourMs, 7'000);
    const std::optional<TClockRange> range = RangeOf(clock.history);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->withinUs, 7'000);
    EXPECT_EQ(range->sinceUtcMs, kWallLessTickMs + 200 + 2 * kHourMs);
    // A step by anyone begins it anew too.
    clock.Step(3 * kHourMs + 5'000, -1'500'000, false);
    clock.Measure(4 * kHourMs, 5'000);
    EXPECT_EQ(RangeOf(clock.history), std::nullopt);
}

struct TWordsCase {
    const char* name;
    std::optional<TClockRange> range;
    std::optional<double> ppm;
    const char* words;
    double uncertaintyPpm = 0.1;
};

void PrintTo(const TWordsCase& c, std::ostream* out) {
    *out << c.name;
}

class HistoryWordsTest : public ::testing::TestWithParam<TWordsCase> {};

TEST_P(HistoryWordsTest, SayWhatTheHistoryTells) {
    const TWordsCase& c = GetParam();
    std::optional<TClockDrift> drift;
    if (c.ppm) {
        drift = TClockDrift{*c.ppm, c.uncertaintyPpm, {}, {}};
    }
    // 09:14 on 18 December 2026, in a zone an hour east of UTC.
    const auto localAt = [](std::int64_t utcMs) {
        return static_cast<double>(utcMs + kHourMs) / static_cast<double>(kDayMs);
    };
    TDateTimeFormatSettings settings;
    settings.shortDateFormat = "yyyy-MM-dd";
    EXPECT_EQ(HistoryHintText(c.range, drift, localAt, settings), c.words);
}

// 2026-12-18 08:14:05 UTC, in ms since 30 December 1899.
constexpr std::int64_t kSinceUtcMs = 46'374 * kDayMs + 8 * kHourMs + 14 * 60'000 + 5'000;

INSTANTIATE_TEST_SUITE_P(
    Words, HistoryWordsTest,
    ::testing::Values(
        TWordsCase{"Nothing", std::nullopt, std::nullopt, ""},
        TWordsCase{"LosesAsTheExampleSays", std::nullopt, -9.26,
                   "this clock loses 0.8 s a day (9 \u00B1 0.1 ppm)"},
        TWordsCase{"GainsALittle", std::nullopt, 0.52,
                   "this clock gains 45 ms a day (0.5 \u00B1 0.1 ppm)"},
        TWordsCase{"GainsMuch", std::nullopt, 1'000,
                   "this clock gains 86 s a day (1000 \u00B1 0.1 ppm)"},
        TWordsCase{"DoubtRoundedUp", std::nullopt, -12'640,
                   "this clock loses 1092 s a day (12640 \u00B1 3835 ppm)", 3'834.2},
        TWordsCase{"SmallDoubtRoundedUp", std::nullopt, 3.2,
                   "this clock gains 0.3 s a day (3 \u00B1 0.7 ppm)", 0.61},
        TWordsCase{"Within", TClockRange{11'200, kSinceUtcMs}, std::nullopt,
                   "within 12 ms of the server since 2026-12-18 09:14:05"},
        TWordsCase{"WithinSecondsRoundedUp", TClockRange{1'210'000, kSinceUtcMs}, std::nullopt,
                   "within 1.3 s of the server since 2026-12-18 09:14:05"},
        TWordsCase{"Both", TClockRange{800, kSinceUtcMs}, -9.26,
                   "within 1 ms of the server since 2026-12-18 09:14:05; this clock loses 0.8 s a "
                   "day (9 \u00B1 0.1 ppm)"}),
    [](const ::testing::TestParamInfo<TWordsCase>& c) { return c.param.name; });

} // namespace
} // namespace quorvel
