#include "platform/posix/KernelClockSync.h"
#include "tests/platform/posix/DropClockRight.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace quorvel {
namespace {

// A day in microseconds: no system that keeps its clock guesses worse.
constexpr std::int64_t kInsaneErrorUs = 86'400'000'000;

// The child's verdicts.
enum TChildExit : int {
    kUnsynchronised = 0,
    kSynchronised = 1,
    kNoAnswer = 11,
    kErrnoLeaked = 12,
    kEstimateNotSane = 13,
};
static_assert(test::kCouldNotDropClockRight > kSynchronised &&
              test::kCouldNotDropClockRight < kNoAnswer);

// Without CAP_SYS_TIME any call of ntp_adjtime that would change something
// fails, so an answer here shows that the reading only reads.
int ReadWithoutTheRight() {
    errno = 0;
    TKernelClockSync kernel;
    const std::optional<TSystemClockSync> sync = kernel.Read();
    if (errno != 0) {
        return kErrnoLeaked;
    }
    if (!sync) {
        return kNoAnswer;
    }
    if (sync->estimatedErrorUs &&
        (sync->state != TSystemClockSyncState::Synchronised || *sync->estimatedErrorUs <= 0 ||
         *sync->estimatedErrorUs > kInsaneErrorUs)) {
        return kEstimateNotSane;
    }
    return sync->state == TSystemClockSyncState::Synchronised ? kSynchronised : kUnsynchronised;
}

TEST(KernelClockSyncTest, AnswersWithoutTheRightToSetTheClockAsWithIt) {
    const test::TChildWithoutClockRight child = test::RunWithoutClockRight(ReadWithoutTheRight);
    ASSERT_TRUE(child.exitStatus) << "child ended by signal " << child.endingSignal;
    if (child.DropImpossibleHere()) {
        GTEST_SKIP() << "this process can neither drop CAP_SYS_TIME nor make a user namespace";
    }
    const int verdict = *child.exitStatus;
    ASSERT_TRUE(verdict == kSynchronised || verdict == kUnsynchronised) << "verdict " << verdict;
    // The same kernel, asked by a process that still holds what it holds.
    TKernelClockSync kernel;
    const std::optional<TSystemClockSync> sync = kernel.Read();
    ASSERT_TRUE(sync.has_value());
    EXPECT_EQ(sync->state == TSystemClockSyncState::Synchronised, verdict == kSynchronised);
}

} // namespace
} // namespace quorvel
