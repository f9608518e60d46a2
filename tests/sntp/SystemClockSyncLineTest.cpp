#include "sntp/SystemClockSyncLine.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quorvel {
namespace {

struct TLineCase {
    std::optional<TSystemClockSync> sync;
    std::string line;
};

// Names the case by what the system said.
void PrintTo(const TLineCase& c, std::ostream* os) {
    if (!c.sync) {
        *os << "CannotSay";
        return;
    }
    constexpr const char* kStates[] = {"NotKept", "OnNotYetKept", "Kept"};
    *os << kStates[static_cast<int>(c.sync->state)];
    if (c.sync->estimatedErrorUs) {
        *os << "Within" << *c.sync->estimatedErrorUs << "us";
    }
}

class SystemClockSyncLineTest : public ::testing::TestWithParam<TLineCase> {};

TEST_P(SystemClockSyncLineTest, SaysWhatTheSystemSaysInTheHintsUnits) {
    EXPECT_EQ(SystemClockSyncLine(GetParam().sync), GetParam().line);
}

constexpr const char* kKept = "The system keeps this clock synchronised";

TLineCase Kept(std::int64_t errorUs, const std::string& error) {
    return {TSystemClockSync{TSystemClockSyncState::Synchronised, errorUs},
            std::string(kKept) + " (estimated error " + error + ")"};
}

INSTANTIATE_TEST_SUITE_P(
    Estimates, SystemClockSyncLineTest,
    ::testing::Values(Kept(1, "under 1 ms"), Kept(999, "under 1 ms"), Kept(1'000, "1 ms"),
                      Kept(1'499, "1 ms"), Kept(1'500, "2 ms"), Kept(2'000, "2 ms"),
                      Kept(312'400, "312 ms"), Kept(999'499, "999 ms"),
                      // Where the milliseconds would round to a thousand, seconds.
                      Kept(999'500, "1.0 s"), Kept(1'250'000, "1.3 s"), Kept(9'949'999, "9.9 s"),
                      Kept(9'950'000, "10 s"),
                      // The kernel's own figure for a clock nobody keeps.
                      Kept(16'000'000, "16 s"), Kept(3'600'000'000, "3600 s")));

INSTANTIATE_TEST_SUITE_P(
    Answers, SystemClockSyncLineTest,
    ::testing::Values(
        TLineCase{TSystemClockSync{TSystemClockSyncState::Synchronised, std::nullopt}, kKept},
        TLineCase{TSystemClockSync{TSystemClockSyncState::Off, std::nullopt},
                  "The system does not synchronise this clock"},
        // An estimate for a clock nobody keeps is not worth a word.
        TLineCase{TSystemClockSync{TSystemClockSyncState::Off, 16'000'000},
                  "The system does not synchronise this clock"},
        // Switched on but not there yet: the system takes no
        // manual setting, and the line must not say otherwise.
        TLineCase{TSystemClockSync{TSystemClockSyncState::OnNotYetSynchronised, 16'000'000},
                  "The system's automatic synchronisation is on, but has not "
                  "synchronised this clock yet"},
        TLineCase{std::nullopt, ""}));

TEST(SystemClockSyncLineTest, GoesUnderTheHintOnALineOfItsOwnWhereThereIsOne) {
    EXPECT_EQ(WithSystemClockSyncLine("hint",
                                      TSystemClockSync{TSystemClockSyncState::Synchronised, 2'000}),
              "hint\nThe system keeps this clock synchronised (estimated error 2 ms)");
    EXPECT_EQ(WithSystemClockSyncLine("hint", std::nullopt), "hint");
}

} // namespace
} // namespace quorvel
