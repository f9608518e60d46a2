#include "platform/posix/ClockRight.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel {

bool HoldsClockRight() {
    // The system call itself: the C library has no wrapper, and libcap would
    // be a dependency for one bit.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    const int savedErrno = errno;
    const bool read = ::syscall(SYS_capget, &header, data) == 0;
    errno = savedErrno;
    // Unreadable is taken as without: asking the system costs the user at
    // most a prompt, where a direct setting would only be refused.
    return read && (data[CAP_TO_INDEX(CAP_SYS_TIME)].effective & CAP_TO_MASK(CAP_SYS_TIME)) != 0;
}

} // namespace quorvel
