#include "platform/posix/PosixClockSetter.h"
#include "platform/posix/LocalTimeToRealtime.h"
#include "tests/platform/posix/DropClockRight.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace quorvel {
namespace {

// The real setter may only ever run in a child that has provably lost the
// right to set the clock, so that this test cannot change the machine's time
// even when it runs as root. These are the child's verdicts.
enum TChildExit : int {
    kRefusedCleanly = 0,
    kCouldNotDropRight = 10,
    kTargetNotAValidTime = 11,
    kSetterSucceeded = 12,
    kErrnoLeaked = 13,
    kClockJumped = 14,
};

double Seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

TSystemTime LocalRecordAnHourFromNow() {
    const time_t later = time(nullptr) + 3600;
    tm local{};
    localtime_r(&later, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_wday, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec,  0};
}

[[noreturn]] void RunChild(int outputFd) {
    if (!test::DropClockRight()) {
        _exit(kCouldNotDropRight);
    }
    const TSystemTime target = LocalRecordAnHourFromNow();
    if (!LocalTimeToRealtime(target)) {
        _exit(kTargetNotAValidTime);
    }
    // Anything the setter might print lands where the parent can see it.
    dup2(outputFd, STDOUT_FILENO);
    dup2(outputFd, STDERR_FILENO);
    const double realBefore = Seconds(CLOCK_REALTIME);
    const double monoBefore = Seconds(CLOCK_MONOTONIC);
    errno = 0;
    TPosixClockSetter setter;
    const bool set = setter.SetLocalClock(target);
    const int errnoAfter = errno;
    const double realElapsed = Seconds(CLOCK_REALTIME) - realBefore;
    const double monoElapsed = Seconds(CLOCK_MONOTONIC) - monoBefore;
    if (set) {
        _exit(kSetterSucceeded);
    }
    if (errnoAfter != 0) {
        _exit(kErrnoLeaked);
    }
    if (realElapsed - monoElapsed > 1.0 || monoElapsed - realElapsed > 1.0) {
        _exit(kClockJumped);
    }
    _exit(kRefusedCleanly);
}

TEST(PosixClockSetterTest, WithoutTheRightItQuietlyLeavesTheClockAlone) {
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        close(output[0]);
        RunChild(output[1]);
    }
    close(output[1]);
    std::string printed;
    char buffer[256];
    for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ASSERT_GT(n, 0);
        printed.append(buffer, static_cast<std::size_t>(n));
    }
    close(output[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    const int verdict = WEXITSTATUS(status);
    if (verdict == kCouldNotDropRight && geteuid() != 0) {
        GTEST_SKIP() << "this process can neither drop CAP_SYS_TIME nor make a user namespace";
    }
    EXPECT_EQ(verdict, kRefusedCleanly);
    EXPECT_EQ(printed, "");
}

} // namespace
} // namespace quorvel
