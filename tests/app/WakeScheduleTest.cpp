#include "app/WakeSchedule.h"

#include "datetime/DateTimeValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

namespace quorvel {
namespace {

constexpr double kDayMs = static_cast<double>(kMsPerDay);
const TDateTime kStart = DateTimeFromFields({2016, 10, 21}, 14, 0, 0, 0);

TDateTime At(TDateTime base, double ms) {
    return base + ms / kDayMs;
}

std::int64_t MsOf(TDateTime value) {
    return static_cast<std::int64_t>(std::llround(value * kDayMs));
}

// Milliseconds since the start of the second a reading falls in.
std::int64_t IntoSecond(TDateTime value) {
    const std::int64_t ms = MsOf(value);
    return ((ms % kMsPerSecond) + kMsPerSecond) % kMsPerSecond;
}

// A window run on fake time: the local clock reads kStart plus the elapsed
// time (and any step), the server's time is carried forward on the elapsed
// time alone, as a tick count carries it, and the timer fires on time.
struct TRefresh {
    double elapsedMs;
    std::int64_t intoSecond; // of the readout's own clock
    std::int64_t second;
};
struct TRun {
    std::vector<TRefresh> local;
    std::vector<TRefresh> internet;
    int wakes = 0;
};

struct TClocks {
    double startIntoMs = 0;
    double offsetMs = 0;
    // The local clock is set by stepMs once stepAtMs has passed.
    double stepAtMs = 1e18;
    double stepMs = 0;
    TDateTime Local(double elapsedMs) const {
        return At(kStart, startIntoMs + elapsedMs + (elapsedMs >= stepAtMs ? stepMs : 0));
    }
    TDateTime Server(double elapsedMs) const {
        return At(kStart, startIntoMs + offsetMs + elapsedMs);
    }
};

TRun Simulate(const TClocks& clocks, double forMs) {
    TWakeSchedule schedule;
    TRun run;
    double elapsed = 0;
    TWakeWork planned{true, true};
    while (elapsed < forMs) {
        const TDateTime local = clocks.Local(elapsed);
        const TDateTime server = clocks.Server(elapsed);
        const TWakeWork work = schedule.Serve(planned, local, server);
        ++run.wakes;
        if (work.local) {
            run.local.push_back({elapsed, IntoSecond(local), MsOf(local) / kMsPerSecond});
        }
        if (work.internet) {
            run.internet.push_back({elapsed, IntoSecond(server), MsOf(server) / kMsPerSecond});
        }
        const TWake wake = schedule.Next(local, server);
        EXPECT_GT(wake.waitMs, 0);
        planned = wake.work;
        elapsed += wake.waitMs;
    }
    return run;
}

// From the second refresh on, a readout changes once a second, each time
// onto the next second, within the wake's margin (and the shared wake's)
// after its turn.
void ExpectOnTheTurn(const std::vector<TRefresh>& refreshes, std::size_t from = 1) {
    for (std::size_t i = from; i < refreshes.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "refresh " << i << " at " << refreshes[i].elapsedMs);
        EXPECT_GE(refreshes[i].intoSecond, TWakeSchedule::kAfterTurnMs);
        EXPECT_LE(refreshes[i].intoSecond,
                  TWakeSchedule::kAfterTurnMs + TWakeSchedule::kShareWindowMs);
        if (i > from) {
            EXPECT_EQ(refreshes[i].second, refreshes[i - 1].second + 1);
        }
    }
}

struct TOffsetCase {
    const char* name;
    double offsetMs;
    // Wakes a second once the first has passed: one where the turns nearly meet.
    int wakesPerSecond;
};

void PrintTo(const TOffsetCase& c, std::ostream* os) {
    *os << c.name;
}

class WakeForOffsetTest : public ::testing::TestWithParam<TOffsetCase> {};

TEST_P(WakeForOffsetTest, EachReadoutTurnsWithItsOwnSecond) {
    for (const double startIntoMs : {0.0, 437.0, 998.0}) {
        SCOPED_TRACE(::testing::Message() << "starting " << startIntoMs << " ms into a second");
        const TClocks clocks{startIntoMs, GetParam().offsetMs};
        const double forMs = 20'000;
        const TRun run = Simulate(clocks, forMs);
        ExpectOnTheTurn(run.local);
        ExpectOnTheTurn(run.internet);
        // Not one second is left out, nor shown twice.
        EXPECT_NEAR(static_cast<double>(run.local.size()), forMs / 1000, 1.0);
        EXPECT_NEAR(static_cast<double>(run.internet.size()), forMs / 1000, 1.0);
        EXPECT_NEAR(run.wakes, GetParam().wakesPerSecond * forMs / 1000, 2.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, WakeForOffsetTest,
    ::testing::Values(TOffsetCase{"same", 0, 1}, TOffsetCase{"ahead1ms", 1, 1},
                      TOffsetCase{"behind1ms", -1, 1}, TOffsetCase{"ahead5ms", 5, 1},
                      TOffsetCase{"behind6ms", -6, 2}, TOffsetCase{"aheadQuarter", 250, 2},
                      TOffsetCase{"behindQuarter", -250, 2}, TOffsetCase{"aheadHalf", 500, 2},
                      TOffsetCase{"behindHalf", -500, 2}, TOffsetCase{"ahead999ms", 999, 1},
                      TOffsetCase{"behind999ms", -999, 1}, TOffsetCase{"aheadSeconds", 3'000, 1},
                      TOffsetCase{"behindSeconds", -4'250, 2},
                      TOffsetCase{"aheadSecondsAndMore", 7'640, 2}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(WakeScheduleTest, AWakeForTheInternetReadoutAloneLeavesTheLocalOnes) {
    const TClocks clocks{0, 500};
    const TRun run = Simulate(clocks, 5'000);
    // The first wake, the window's first refresh, shows everything.
    ASSERT_EQ(run.internet.front().elapsedMs, 0);
    for (const TRefresh& refresh : std::vector(run.internet.begin() + 1, run.internet.end())) {
        for (const TRefresh& local : run.local) {
            EXPECT_NE(refresh.elapsedMs, local.elapsedMs);
        }
    }
}

TEST(WakeScheduleTest, WaitsForTheNextTurnOfTheLocalSecondWithoutAServerTime) {
    struct TCase {
        int millisecond;
        int waitMs;
    };
    for (const TCase c : {TCase{0, 1002}, TCase{250, 752}, TCase{999, 3}}) {
        TWakeSchedule schedule;
        const TDateTime now = DateTimeFromFields({2016, 10, 21}, 23, 59, 59, c.millisecond);
        schedule.Serve({true, true}, now, std::nullopt);
        EXPECT_EQ(schedule.Next(now, std::nullopt), (TWake{c.waitMs, {true, true}}))
            << c.millisecond;
    }
}

TEST(WakeScheduleTest, ASecondJustBegunAndNotYetShownIsStillAhead) {
    TWakeSchedule schedule;
    const TDateTime shown = At(kStart, 999);
    schedule.Serve({true, true}, shown, std::nullopt);
    // A reply came in just after the local turn, before its wake.
    const TDateTime now = At(kStart, 1'001);
    EXPECT_EQ(schedule.Next(now, At(now, 400)), (TWake{1, {true, false}}));
}

TEST(WakeScheduleTest, ALateWakeStillRefreshesEveryReadoutWhoseSecondTurned) {
    TWakeSchedule schedule;
    schedule.Serve({true, true}, At(kStart, 2), At(kStart, 2 + 990));
    // Armed for the internet readout at its turn, come 15 ms late: the local
    // turn in between is served too.
    const TWakeWork work = schedule.Serve({false, true}, At(kStart, 1'005), At(kStart, 1'995));
    EXPECT_EQ(work, (TWakeWork{true, true}));
    // A wake moved earlier, before either second turned, shows nothing.
    EXPECT_EQ(schedule.Serve({false, false}, At(kStart, 1'008), At(kStart, 1'998)), TWakeWork{});
}

TEST(WakeScheduleTest, TheInternetReadoutGoesWithTheLocalOnesWhenItsTimeStandsStill) {
    TWakeSchedule schedule;
    schedule.Serve({true, true}, At(kStart, 2), At(kStart, 500));
    // Switched off: the readout is cleared at the next wake, whatever it was armed for.
    EXPECT_EQ(schedule.Serve({false, true}, At(kStart, 500), std::nullopt),
              (TWakeWork{false, true}));
    EXPECT_EQ(schedule.Next(At(kStart, 500), std::nullopt), (TWake{502, {true, true}}));
}

struct TStepCase {
    const char* name;
    double offsetMs;
    double stepMs;
};

void PrintTo(const TStepCase& c, std::ostream* os) {
    *os << c.name;
}

class WakeAcrossAClockStepTest : public ::testing::TestWithParam<TStepCase> {};

TEST_P(WakeAcrossAClockStepTest, TheReadoutsKeepTheirTurns) {
    TClocks clocks{0, GetParam().offsetMs};
    clocks.stepAtMs = 4'321;
    clocks.stepMs = GetParam().stepMs;
    const TRun run = Simulate(clocks, 12'000);
    // The server's time is carried by the tick count: the step does not touch it.
    ExpectOnTheTurn(run.internet);
    // The local readouts follow the clock from the wake after the step on.
    std::size_t afterStep = 0;
    while (run.local[afterStep].elapsedMs < clocks.stepAtMs) {
        ++afterStep;
    }
    ExpectOnTheTurn(run.local, afterStep + 1);
    EXPECT_GE(run.local.size(), 11U);
}

INSTANTIATE_TEST_SUITE_P(Steps, WakeAcrossAClockStepTest,
                         ::testing::Values(TStepCase{"backBySeconds", 500, -3'700},
                                           TStepCase{"backByAQuarter", 0, -250},
                                           TStepCase{"forwardByAnHour", -250, 3'600'000},
                                           TStepCase{"forwardOntoTheServersTurn", 500, 500},
                                           TStepCase{"backOntoTheServersTurn", 500, -1'500}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace quorvel
