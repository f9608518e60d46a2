#include "platform/posix/PosixClockSetter.h"
#include "platform/posix/LocalTimeToRealtime.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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

bool ReadCapabilities(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}

bool HoldsSysTime(const __user_cap_data_struct (&data)[2]) {
    const std::uint32_t bit = 1U << (CAP_SYS_TIME % 32);
    const auto& word = data[CAP_SYS_TIME / 32];
    return (word.effective & bit) != 0 || (word.permitted & bit) != 0 ||
           (word.inheritable & bit) != 0;
}

bool DropSysTime() {
    if (prctl(PR_CAPBSET_DROP, CAP_SYS_TIME, 0, 0, 0) != 0) {
        // Without CAP_SETPCAP the bounding set is out of reach here; a user
        // namespace of our own holds it, and its capabilities never reach
        // the machine's clock anyway.
        if (unshare(CLONE_NEWUSER) != 0 || prctl(PR_CAPBSET_DROP, CAP_SYS_TIME, 0, 0, 0) != 0) {
            return false;
        }
    }
    __user_cap_data_struct data[2]{};
    if (!ReadCapabilities(data)) {
        return false;
    }
    const std::uint32_t bit = 1U << (CAP_SYS_TIME % 32);
    auto& word = data[CAP_SYS_TIME / 32];
    word.effective &= ~bit;
    word.permitted &= ~bit;
    word.inheritable &= ~bit;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    if (syscall(SYS_capset, &header, data) != 0) {
        return false;
    }
    // Trust only what the kernel says now.
    __user_cap_data_struct now[2]{};
    return prctl(PR_CAPBSET_READ, CAP_SYS_TIME, 0, 0, 0) == 0 &&
           prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, CAP_SYS_TIME, 0, 0) == 0 &&
           ReadCapabilities(now) && !HoldsSysTime(now);
}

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
    if (!DropSysTime()) {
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
