#include "platform/posix/KernelClockSync.h"

#include "platform/posix/KernelSyncReading.h"

#include <sys/timex.h>

#include <cerrno>

namespace quorvel {

static_assert(kKernelTimeError == TIME_ERROR);
static_assert(kKernelStaUnsync == STA_UNSYNC);

std::optional<TSystemClockSync> TKernelClockSync::Read() {
    // With modes 0 the call only reads; a failure leaves no errno behind.
    const int savedErrno = errno;
    timex reading{};
    reading.modes = 0;
    const int state = ::ntp_adjtime(&reading);
    errno = savedErrno;
    return SystemClockSyncFromKernel({state, reading.status, reading.esterror});
}

} // namespace quorvel
