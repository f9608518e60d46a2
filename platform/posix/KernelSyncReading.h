#pragma once

#include "platform/SystemClockSync.h"

namespace quorvel {

// What ntp_adjtime with no modes hands back, with values of our own that
// mirror the kernel's, so that the rule below builds and is tested on every
// system; the backend checks them against <sys/timex.h>.
struct TKernelSyncReading {
    int state;     // the call's result: a clock state, or -1 when it failed
    int status;    // timex.status, STA_* bits
    long esterror; // timex.esterror, microseconds
};

inline constexpr int kKernelCallFailed = -1;
inline constexpr int kKernelTimeError = 5;      // TIME_ERROR
inline constexpr int kKernelStaUnsync = 0x0040; // STA_UNSYNC

// The kernel counts its clock unsynchronised when the call says TIME_ERROR
// or the status carries STA_UNSYNC. An estimated error of 0 is what a daemon
// that keeps no estimate writes (systemd-timesyncd writes it every time), not
// a clock known to the microsecond, so it gives no estimate.
std::optional<TSystemClockSync> SystemClockSyncFromKernel(const TKernelSyncReading& reading);

} // namespace quorvel
