#pragma once

#include "platform/ClockSetter.h"

namespace quorvel {

// Sets CLOCK_REALTIME so that the local wall clock reads the record. Without
// CAP_SYS_TIME the kernel refuses, and the answer is simply false.
class TPosixClockSetter final : public IClockSetter {
public:
    bool SetLocalClock(const TSystemTime& localTime) override;
};

} // namespace quorvel
