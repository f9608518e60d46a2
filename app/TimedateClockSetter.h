#pragma once

#include "platform/ClockSetter.h"

#include <atomic>

namespace quorvel {

// Asks the system's time service (org.freedesktop.timedate1 on the system
// bus) to move the clock by the offset, relative to the clock as the service
// finds it, letting it ask the user for the right (polkit). It waits for the
// answer, so it runs on a query's thread only, and no longer than the
// service itself waits for the user. Each setting has a connection of its
// own (CallTimedate).
class TTimedateClockSetter final : public IClockSetter {
public:
    TClockSetOutcome AdjustClock(std::int64_t offsetUs) override;
    bool AwaitingPermission() const override { return callsUnderWay_.load() > 0; }

private:
    std::atomic<int> callsUnderWay_{0};
};

} // namespace quorvel
