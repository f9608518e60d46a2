/*
 * Pins down how ReceiveInterval combines a per-call wait with the stored receive timeout. The
 * result is either a seconds-and-microseconds interval or no interval at all, meaning no limit. It
 * also pins down how ReadinessTimeoutMs turns that result back into milliseconds for the readiness
 * check. Each row feeds the first function's output into the second, so the two must agree.
 */
#include "net/ReceiveWait.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

struct TWaitCase {
    const char* name;
    int waitMs;
    int receiveTimeoutMs;
    // Expected ReceiveInterval result as seconds then microseconds, or std::nullopt for no limit.
    std::optional<TReceiveInterval> interval;
    // Expected ReadinessTimeoutMs for that result, -1 meaning wait without limit.
    int readinessMs;
};

void PrintTo(const TWaitCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class ReceiveWaitTest : public ::testing::TestWithParam<TWaitCase> {};

TEST_P(ReceiveWaitTest, SplitsTheWaitAndGivesTheReadinessCheckItsTime) {
    const std::optional<TReceiveInterval> interval =
        ReceiveInterval(GetParam().waitMs, GetParam().receiveTimeoutMs);
    EXPECT_EQ(interval, GetParam().interval);
    EXPECT_EQ(ReadinessTimeoutMs(interval), GetParam().readinessMs);
}

constexpr std::optional<TReceiveInterval> kNoLimit = std::nullopt;

// A passed wait is used unless it is kUseReceiveTimeout, in which case the stored timeout is used
// instead. A positive value splits into whole seconds plus the rest in microseconds: 2500 ms gives
// {2, 500000}, and 2147483647 ms gives {2147483, 647000}. A stored -1500 keeps its sign in both
// parts, {-1, -500000}, yet the readiness check then waits 1000 ms.
INSTANTIATE_TEST_SUITE_P(
    Waits, ReceiveWaitTest,
    ::testing::Values(
        TWaitCase{"DefaultTimeoutIsNoLimit", kUseReceiveTimeout, kNoReceiveLimit, kNoLimit, -1},
        TWaitCase{"TimeoutZeroIsNoLimit", kUseReceiveTimeout, 0, kNoLimit, -1},
        TWaitCase{"TimeoutMinusOneIsNoLimit", kUseReceiveTimeout, -1, kNoLimit, -1},
        TWaitCase{"WaitZeroIsNoLimit", 0, 500, kNoLimit, -1},
        TWaitCase{"WaitMinusTwoIsNoLimit", -2, 500, kNoLimit, -1},
        TWaitCase{"StoredMinusSixIsNegativeMicroseconds", kUseReceiveTimeout, -6,
                  TReceiveInterval{0, -6000}, 1000},
        TWaitCase{"MinusFifteenHundred", kUseReceiveTimeout, -1500, TReceiveInterval{-1, -500000},
                  1000},
        TWaitCase{"TimeoutUsedForMinusOne", kUseReceiveTimeout, 2500, TReceiveInterval{2, 500000},
                  2500},
        TWaitCase{"AnExplicitWaitBeatsTheTimeout", 750, 2500, TReceiveInterval{0, 750000}, 750},
        TWaitCase{"OneMillisecond", 1, kNoReceiveLimit, TReceiveInterval{0, 1000}, 1},
        TWaitCase{"WholeSeconds", 3000, 0, TReceiveInterval{3, 0}, 3000},
        TWaitCase{"Largest", INT32_MAX, 0, TReceiveInterval{2147483, 647000}, INT32_MAX}),
    [](const ::testing::TestParamInfo<TWaitCase>& testCase) { return testCase.param.name; });

} // namespace
} // namespace quorvel
