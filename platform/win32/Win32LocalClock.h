#pragma once

#include "platform/LocalClock.h"

namespace quorvel {

// GetLocalTime: the wall clock in the system's time zone, to the millisecond.
// The precise reading is the system time in 100-ns units, as finely as the
// system keeps it (GetSystemTimePreciseAsFileTime from Windows 8 on, the
// timer tick before), in the same zone.
class TWin32LocalClock final : public ILocalClock {
public:
    TDateTime Now() override;
    TDateTime PreciseNow() override;
};

} // namespace quorvel
