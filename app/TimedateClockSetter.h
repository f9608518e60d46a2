#pragma once

#include "platform/ClockSetter.h"

#include <string>

namespace quorvel {

// Asks the system's time service (org.freedesktop.timedate1 on the system
// bus) to move the clock by the offset, relative to the clock as the service
// finds it, letting it ask the user for the right (polkit). It waits for the
// answer, so it runs on a query's thread only; a prompt may stay open for
// minutes. Each setting has a connection of its own, so a bus started or
// stopped meanwhile is seen as it is.
class TTimedateClockSetter final : public IClockSetter {
public:
    TClockSetOutcome AdjustClock(std::int64_t offsetUs) override;
};

// What an answer of the service means: its error's name, or empty for success.
TClockSetOutcome TimedateOutcome(const std::string& errorName);

} // namespace quorvel
