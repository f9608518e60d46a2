/*
 * Checks SystemClockSyncFromKernel on readings of the kernel's state, status flags and estimated
 * error, with one named case each. The cases expect the clock to be synchronised unless the state
 * is the error state or the unsync flag is set. They expect an estimate only when it is positive,
 * and no answer at all when the call failed.
 */
#include "platform/posix/KernelSyncReading.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quorvel {
namespace {

// TIME_OK, TIME_INS and STA_PLL as the kernel's timex interface numbers them.
constexpr int kTimeOk = 0;
constexpr int kTimeInsertingLeap = 1;
constexpr int kStaPll = 0x0001;

// The name serves both as the test's name and as its printed form.
struct TKernelCase {
    std::string name;
    TKernelSyncReading reading;
    std::optional<TSystemClockSync> sync;
};

// Printing only the name makes a failing case show by its name rather than as the struct's bytes.
void PrintTo(const TKernelCase& c, std::ostream* os) {
    *os << c.name;
}

class KernelSyncReadingTest : public ::testing::TestWithParam<TKernelCase> {};

TEST_P(KernelSyncReadingTest, TellsWhatTheKernelSaysOfItsClock) {
    // Both sides are optionals, so a case expecting no answer fails if any state comes back.
    EXPECT_EQ(SystemClockSyncFromKernel(GetParam().reading), GetParam().sync);
}

// Each reading lists state, status and the estimate in microseconds. For example, {kTimeOk,
// kStaPll, 0} expects synchronised with no estimate, and {kTimeOk, 0, -5} shows that STA_PLL is
// not needed for synchronised.
INSTANTIATE_TEST_SUITE_P(
    Readings, KernelSyncReadingTest,
    ::testing::Values(TKernelCase{"SynchronisedWithinMicroseconds",
                                  {kTimeOk, kStaPll, 37},
                                  {{TSystemClockSyncState::Synchronised, 37}}},
                      TKernelCase{"SynchronisedWithinMilliseconds",
                                  {kTimeOk, kStaPll, 2'400},
                                  {{TSystemClockSyncState::Synchronised, 2'400}}},
                      TKernelCase{"SynchronisedWithALargeEstimate",
                                  {kTimeOk, kStaPll, 16'000'000},
                                  {{TSystemClockSyncState::Synchronised, 16'000'000}}},
                      // A leap second on its way leaves the clock synchronised.
                      TKernelCase{"SynchronisedBeforeALeapSecond",
                                  {kTimeInsertingLeap, kStaPll, 500},
                                  {{TSystemClockSyncState::Synchronised, 500}}},
                      // What a daemon that keeps no estimate writes.
                      TKernelCase{"SynchronisedWithoutAnEstimate",
                                  {kTimeOk, kStaPll, 0},
                                  {{TSystemClockSyncState::Synchronised, std::nullopt}}},
                      TKernelCase{"ANegativeEstimateIsNone",
                                  {kTimeOk, 0, -5},
                                  {{TSystemClockSyncState::Synchronised, std::nullopt}}},
                      // The kernel's own start: TIME_ERROR, STA_UNSYNC and its 16 s default.
                      TKernelCase{"UnsynchronisedSinceStart",
                                  {kKernelTimeError, kKernelStaUnsync, 16'000'000},
                                  {{TSystemClockSyncState::Off, std::nullopt}}},
                      TKernelCase{"UnsyncFlagAloneIsUnsynchronised",
                                  {kTimeOk, kStaPll | kKernelStaUnsync, 2'000},
                                  {{TSystemClockSyncState::Off, std::nullopt}}},
                      TKernelCase{"TimeErrorAloneIsUnsynchronised",
                                  {kKernelTimeError, kStaPll, 2'000},
                                  {{TSystemClockSyncState::Off, std::nullopt}}},
                      TKernelCase{"AFailedCallSaysNothing",
                                  {kKernelCallFailed, kKernelStaUnsync, 0},
                                  std::nullopt}),
    [](const ::testing::TestParamInfo<TKernelCase>& param) { return param.param.name; });

} // namespace
} // namespace quorvel
