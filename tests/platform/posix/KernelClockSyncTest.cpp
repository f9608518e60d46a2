#include "platform/posix/KernelClockSync.h"
#include "tests/platform/posix/DropClockRight.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel {
namespace {

// A day in microseconds: no system that keeps its clock guesses worse.
constexpr std::int64_t kInsaneErrorUs = 86'400'000'000;

// The child's verdicts.
enum TChildExit : int {
    kUnsynchronised = 0,
    kSynchronised = 1,
    kCouldNotDropRight = 10,
    kNoAnswer = 11,
    kErrnoLeaked = 12,
    kEstimateNotSane = 13,
};

// Without CAP_SYS_TIME any call of ntp_adjtime that would change something
// fails, so an answer here shows that the reading only reads.
[[noreturn]] void RunChild() {
    if (!test::DropClockRight()) {
        _exit(kCouldNotDropRight);
    }
    errno = 0;
    TKernelClockSync kernel;
    const std::optional<TSystemClockSync> sync = kernel.Read();
    if (errno != 0) {
        _exit(kErrnoLeaked);
    }
    if (!sync) {
        _exit(kNoAnswer);
    }
    if (sync->estimatedErrorUs && (!sync->synchronised || *sync->estimatedErrorUs <= 0 ||
                                   *sync->estimatedErrorUs > kInsaneErrorUs)) {
        _exit(kEstimateNotSane);
    }
    _exit(sync->synchronised ? kSynchronised : kUnsynchronised);
}

TEST(KernelClockSyncTest, AnswersWithoutTheRightToSetTheClockAsWithIt) {
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        RunChild();
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    const int verdict = WEXITSTATUS(status);
    if (verdict == kCouldNotDropRight && geteuid() != 0) {
        GTEST_SKIP() << "this process can neither drop CAP_SYS_TIME nor make a user namespace";
    }
    ASSERT_TRUE(verdict == kSynchronised || verdict == kUnsynchronised) << "verdict " << verdict;
    // The same kernel, asked by a process that still holds what it holds.
    TKernelClockSync kernel;
    const std::optional<TSystemClockSync> sync = kernel.Read();
    ASSERT_TRUE(sync.has_value());
    EXPECT_EQ(sync->synchronised, verdict == kSynchronised);
}

} // namespace
} // namespace quorvel
