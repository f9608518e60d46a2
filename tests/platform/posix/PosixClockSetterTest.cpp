#include "platform/posix/PosixClockSetter.h"
#include "tests/platform/posix/DropClockRight.h"

#include <gtest/gtest.h>

#include <time.h>

#include <cerrno>

namespace quorvel {
namespace {

// The real setter may only ever run in a child that has provably lost the
// right to set the clock, so that this test cannot change the machine's time
// even when it runs as root. These are the child's verdicts.
enum TChildExit : int {
    kRefusedCleanly = 0,
    kNotRefusedAsNotPermitted = 11,
    kSetterSucceeded = 12,
    kErrnoLeaked = 13,
    kClockJumped = 14,
};
static_assert(test::kCouldNotDropClockRight > kRefusedCleanly &&
              test::kCouldNotDropClockRight < kNotRefusedAsNotPermitted);

double Seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

constexpr std::int64_t kAnHourUs = 3'600'000'000;

int SetWithoutTheRight() {
    const double realBefore = Seconds(CLOCK_REALTIME);
    const double monoBefore = Seconds(CLOCK_MONOTONIC);
    errno = 0;
    TPosixClockSetter setter;
    const TClockSetOutcome outcome = setter.AdjustClock(kAnHourUs);
    const int errnoAfter = errno;
    const double realElapsed = Seconds(CLOCK_REALTIME) - realBefore;
    const double monoElapsed = Seconds(CLOCK_MONOTONIC) - monoBefore;
    if (outcome.result == TClockSetResult::Set) {
        return kSetterSucceeded;
    }
    if (outcome !=
        TClockSetOutcome{TClockSetResult::NotPermitted, {"EPERM", "Operation not permitted"}}) {
        return kNotRefusedAsNotPermitted;
    }
    if (errnoAfter != 0) {
        return kErrnoLeaked;
    }
    if (realElapsed - monoElapsed > 1.0 || monoElapsed - realElapsed > 1.0) {
        return kClockJumped;
    }
    return kRefusedCleanly;
}

TEST(PosixClockSetterTest, WithoutTheRightItIsNotPermittedAndLeavesTheClockAlone) {
    const test::TChildWithoutClockRight child = test::RunWithoutClockRight(SetWithoutTheRight);
    ASSERT_TRUE(child.exitStatus) << "child ended by signal " << child.endingSignal;
    if (child.DropImpossibleHere()) {
        GTEST_SKIP() << "this process can neither drop CAP_SYS_TIME nor make a user namespace";
    }
    EXPECT_EQ(*child.exitStatus, kRefusedCleanly);
    EXPECT_EQ(child.printed, "");
}

} // namespace
} // namespace quorvel
