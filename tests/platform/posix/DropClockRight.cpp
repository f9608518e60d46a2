#include "tests/platform/posix/DropClockRight.h"

#include <linux/capability.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace quorvel::test {
namespace {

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

} // namespace

bool DropClockRight() {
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

bool TChildWithoutClockRight::DropImpossibleHere() const {
    return exitStatus == kCouldNotDropClockRight && geteuid() != 0;
}

TChildWithoutClockRight RunWithoutClockRight(const std::function<int()>& child) {
    TChildWithoutClockRight end;
    int output[2];
    if (pipe(output) != 0) {
        return end;
    }
    const pid_t pid = fork();
    if (pid == -1) {
        close(output[0]);
        close(output[1]);
        return end;
    }
    if (pid == 0) {
        close(output[0]);
        if (!DropClockRight()) {
            _exit(kCouldNotDropClockRight);
        }
        // Anything the code under test prints lands where the parent sees it.
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
        _exit(child());
    }
    close(output[1]);
    // Read to the end before waiting, so that a child printing much cannot
    // block on a full pipe.
    char buffer[256];
    for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        end.printed.append(buffer, static_cast<std::size_t>(n));
    }
    close(output[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) == -1) {
        if (errno != EINTR) {
            return end;
        }
    }
    if (WIFEXITED(status)) {
        end.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        end.endingSignal = WTERMSIG(status);
    }
    return end;
}

} // namespace quorvel::test
