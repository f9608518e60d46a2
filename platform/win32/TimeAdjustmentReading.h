#pragma once

#include "platform/SystemClockSync.h"

namespace quorvel {

// What GetSystemTimeAdjustment hands back, as far as the rule below needs it.
struct TTimeAdjustmentReading {
    bool succeeded;
    bool adjustmentDisabled; // lpTimeAdjustmentDisabled
};

// Adjustment in effect (disabled FALSE) means a synchroniser is steering the
// clock: synchronised, with no estimate of the error. Disabled TRUE says
// only that no periodic adjustment is set: the system may still set its
// clock by its own means, so it cannot say.
std::optional<TSystemClockSync>
SystemClockSyncFromTimeAdjustment(const TTimeAdjustmentReading& reading);

} // namespace quorvel
