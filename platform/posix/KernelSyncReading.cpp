/*
 * Maps one ntp_adjtime reading to a sync state: a failed call gives nothing, TIME_ERROR or
 * STA_UNSYNC gives Off, and anything else gives Synchronised.
 */
#include "platform/posix/KernelSyncReading.h"

namespace quorvel {

std::optional<TSystemClockSync> SystemClockSyncFromKernel(const TKernelSyncReading& reading) {
    if (reading.state == kKernelCallFailed) {
        return std::nullopt;
    }
    if (reading.state == kKernelTimeError || (reading.status & kKernelStaUnsync) != 0) {
        return TSystemClockSync{TSystemClockSyncState::Off, std::nullopt};
    }
    TSystemClockSync sync{TSystemClockSyncState::Synchronised, std::nullopt};
    // An esterror of 1500 gives an estimate of 1500 µs; an esterror of 0 gives none.
    if (reading.esterror > 0) {
        sync.estimatedErrorUs = reading.esterror;
    }
    return sync;
}

} // namespace quorvel
