#pragma once

#include "platform/ClockSetter.h"

namespace quorvel {

// Steps CLOCK_REALTIME by the offset from what it reads at that moment.
// Without CAP_SYS_TIME the kernel refuses: that is NotPermitted, and asking
// for the right is for whoever chose this setter.
class TPosixClockSetter final : public IClockSetter {
public:
    TClockSetOutcome AdjustClock(std::int64_t offsetUs) override;
};

} // namespace quorvel
