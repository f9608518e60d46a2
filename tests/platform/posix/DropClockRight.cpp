#include "tests/platform/posix/DropClockRight.h"

#include <linux/capability.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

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

} // namespace quorvel::test
