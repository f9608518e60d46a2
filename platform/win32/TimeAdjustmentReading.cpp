/*
 * Maps the adjustment reading to a sync state: only a successful call with adjustment in effect
 * reports synchronised.
 */
#include "platform/win32/TimeAdjustmentReading.h"

namespace quorvel {

std::optional<TSystemClockSync>
SystemClockSyncFromTimeAdjustment(const TTimeAdjustmentReading& reading) {
    if (!reading.succeeded || reading.adjustmentDisabled) {
        return std::nullopt;
    }
    return TSystemClockSync{TSystemClockSyncState::Synchronised, std::nullopt};
}

} // namespace quorvel
