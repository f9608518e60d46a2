/*
 * Tests ReadMachine, which reads processor times, the tick count, the local clock and the time
 * zone and gives the present local time, the tick count and the last start-up; BootInstantUtcMs is
 * tested too. Faked parts check that the start is shown in the offset that held when it happened,
 * and that the tick count is read before the clock. They also check that a failed processor-times
 * read stops the reading, that an offset change during a reading brings a second whole reading,
 * and how a zone with no answer is handled.
 */
#include "platform/MachineReading.h"

#include "datetime/DateTimeValue.h"
#include "tests/support/Fakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace quorvel {
namespace {

using test::TFakeProcessorTimes;
using test::TFakeTickCount;
using test::TFixedLocalClock;
using test::TFixedTimeZone;

// Milliseconds on the TDateTime scale for a UTC time; llround drops the rounding error of the
// double's day fraction.
std::int64_t UtcMs(const TCivilDate& date, int hour, int minute, int second) {
    return std::llround(DateTimeFromFields(date, hour, minute, second, 0) *
                        static_cast<double>(kMsPerDay));
}

struct TMachine {
    TFakeProcessorTimes processorTimes;
    TFakeTickCount tickCount;
    TFixedLocalClock localClock;
    // The zone starts at 60 minutes east; tests change it with Set and ChangeAt.
    TFixedTimeZone timeZone{60};
    int clockReads = 0;

    TMachine() {
        // Counts clock reads so tests can check how many readings ReadMachine took.
        localClock.onRead = [this] { ++clockReads; };
    }
    std::optional<TMachineReading> Read() {
        return ReadMachine(processorTimes, tickCount, localClock, timeZone);
    }
};

// The start lies on one side of a change of the zone's offset and the present
// on the other: the start is shown as the clock read when it happened.
struct TStartCase {
    const char* name;
    int offsetAtStartMinutes;
    int offsetNowMinutes;
    TDateTime localNow;
    std::uint64_t tickCountMs;
    TDateTime lastStartUp;
};

class MachineReadingAcrossAChangeTest : public ::testing::TestWithParam<TStartCase> {};

TEST_P(MachineReadingAcrossAChangeTest, ShowsTheStartInTheOffsetThatHeldThen) {
    const TStartCase& c = GetParam();
    TMachine machine;
    machine.localClock.now = c.localNow;
    machine.tickCount.ms = c.tickCountMs;
    machine.timeZone.Set(c.offsetAtStartMinutes);
    // The change came half way between the start and now.
    const std::int64_t nowUtcMs = std::llround(c.localNow * static_cast<double>(kMsPerDay)) -
                                  c.offsetNowMinutes * kMsPerMinute;
    // Before this instant the offset at start holds; from it on, the offset now holds.
    machine.timeZone.ChangeAt(nowUtcMs - static_cast<std::int64_t>(c.tickCountMs / 2),
                              c.offsetNowMinutes);

    const std::optional<TMachineReading> reading = machine.Read();
    ASSERT_TRUE(reading.has_value());
    // Half a millisecond, as a fraction of a day.
    EXPECT_NEAR(reading->lastStartUp, c.lastStartUp, 0.5 / kMsPerDay);
    EXPECT_EQ(reading->localNow, c.localNow);
    EXPECT_EQ(reading->tickCountMs, c.tickCountMs);
}

constexpr std::uint64_t kDayMs = 86'400'000;

INSTANTIATE_TEST_SUITE_P(
    Zones, MachineReadingAcrossAChangeTest,
    ::testing::Values(
        // Started at 14:05:11 winter time; summer time began since, and
        // today's offset would make that 15:05:11.
        TStartCase{"SummerTimeBeganSince", 60, 120, DateTimeFromFields({2026, 4, 2}, 9, 0, 0, 0),
                   4 * kDayMs + 17 * 3'600'000 + 54 * 60'000 + 49'000,
                   DateTimeFromFields({2026, 3, 28}, 14, 5, 11, 0)},
        TStartCase{"SummerTimeEndedSince", 120, 60, DateTimeFromFields({2026, 10, 27}, 9, 0, 0, 0),
                   2 * kDayMs, DateTimeFromFields({2026, 10, 25}, 10, 0, 0, 0)},
        // Half-hour steps and zones west of Greenwich alike.
        TStartCase{"NewfoundlandSummerBeganSince", -210, -150,
                   DateTimeFromFields({2026, 3, 9}, 12, 0, 0, 0), kDayMs,
                   DateTimeFromFields({2026, 3, 8}, 11, 0, 0, 0)},
        TStartCase{"LordHoweHalfHourEndedSince", 660, 630,
                   DateTimeFromFields({2026, 4, 6}, 12, 0, 0, 0), kDayMs,
                   DateTimeFromFields({2026, 4, 5}, 12, 30, 0, 0)},
        TStartCase{"NoChange", 60, 60, DateTimeFromFields({2016, 10, 21}, 14, 0, 0, 0), 3'600'000,
                   DateTimeFromFields({2016, 10, 21}, 13, 0, 0, 0)}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(MachineReadingTest, ReadsTheClockOnceAndTheTickCountBeforeIt) {
    TMachine machine;
    machine.localClock.onRead = [&machine] {
        ++machine.clockReads;
        // Read after the tick count: a start moved by this cannot show.
        machine.tickCount.ms += 5;
    };
    machine.tickCount.ms = 3'600'000;
    const std::optional<TMachineReading> reading = machine.Read();
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(machine.clockReads, 1);
    // Not 3'600'005: the tick count was read before the clock's one read added 5 ms.
    EXPECT_EQ(reading->tickCountMs, 3'600'000U);
    EXPECT_NEAR(reading->lastStartUp, DateTimeFromFields({2016, 10, 21}, 13, 0, 0, 0),
                0.5 / kMsPerDay);
}

TEST(MachineReadingTest, FailedProcessorTimesReadNothingElse) {
    TMachine machine;
    machine.processorTimes.reading.reset();
    // Processor times come first; when they fail nothing else is read, not even the clock.
    EXPECT_FALSE(machine.Read().has_value());
    EXPECT_EQ(machine.clockReads, 0);
}

TEST(MachineReadingTest, AChangeDuringTheReadingIsReadAgainWhollyAfterIt) {
    TMachine machine;
    machine.tickCount.ms = 2 * kDayMs;
    // The clock turns from 01:59:59.999 winter time to 03:00:00.000 summer
    // time between the zone's two answers.
    const TDateTime before = DateTimeFromFields({2026, 3, 29}, 1, 59, 59, 999);
    const TDateTime after = DateTimeFromFields({2026, 3, 29}, 3, 0, 0, 0);
    machine.localClock.now = before;
    machine.localClock.onRead = [&machine, after] {
        // The first clock read moves the zone to +120 from 01:00 UTC; every read after it sees the
        // clock past the change.
        if (++machine.clockReads == 1) {
            machine.timeZone.ChangeAt(UtcMs({2026, 3, 29}, 1, 0, 0), 120);
        } else {
            machine.localClock.now = after;
        }
    };
    const std::optional<TMachineReading> reading = machine.Read();
    ASSERT_TRUE(reading.has_value());
    // Two clock reads: the change was seen and the reading was taken again whole.
    EXPECT_EQ(machine.clockReads, 2);
    EXPECT_EQ(reading->localNow, after);
    // 03:00 at +120 is 01:00 UTC on 29 March. Less two days, and at the +60 that held then, that
    // gives 02:00 on 27 March.
    EXPECT_NEAR(reading->lastStartUp, DateTimeFromFields({2026, 3, 27}, 2, 0, 0, 0),
                0.5 / kMsPerDay);
}

TEST(MachineReadingTest, AZoneThatCannotSayLeavesTheClockLessTheTickCount) {
    TMachine machine;
    machine.timeZone.Set(std::nullopt);
    std::optional<TMachineReading> reading = machine.Read();
    ASSERT_TRUE(reading.has_value());
    // With no offset at all, the start is the clock less the tick count, as if local time were
    // UTC.
    EXPECT_NEAR(reading->lastStartUp, DateTimeFromFields({2016, 10, 21}, 13, 0, 0, 0),
                0.5 / kMsPerDay);

    // Today's offset known, that of the start not: today's stands in.
    machine.timeZone.Set(std::nullopt);
    machine.timeZone.ChangeAt(UtcMs({2016, 10, 21}, 11, 30, 0), 120);
    reading = machine.Read();
    ASSERT_TRUE(reading.has_value());
    // One offset for both ends cancels out, so the start is again the clock less the tick count.
    EXPECT_NEAR(reading->lastStartUp, DateTimeFromFields({2016, 10, 21}, 13, 0, 0, 0),
                0.5 / kMsPerDay);
}

TEST(MachineReadingTest, TheBootInstantIsInUtcWhateverTheZone) {
    TFixedTimeZone zone(120);
    EXPECT_EQ(BootInstantUtcMs(3'600'000, DateTimeFromFields({2016, 10, 21}, 14, 0, 0, 0), zone),
              UtcMs({2016, 10, 21}, 11, 0, 0));
    zone.Set(std::nullopt);
    // With no offset, local time is taken as UTC: 14:00 less an hour.
    EXPECT_EQ(BootInstantUtcMs(3'600'000, DateTimeFromFields({2016, 10, 21}, 14, 0, 0, 0), zone),
              UtcMs({2016, 10, 21}, 13, 0, 0));
}

} // namespace
} // namespace quorvel
