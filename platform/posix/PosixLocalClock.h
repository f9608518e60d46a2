#pragma once

#include "platform/LocalClock.h"

namespace quorvel {

// CLOCK_REALTIME in the zone localtime_r gives.
class TPosixLocalClock final : public ILocalClock {
public:
    TDateTime Now() override;
    TDateTime PreciseNow() override;
};

} // namespace quorvel
