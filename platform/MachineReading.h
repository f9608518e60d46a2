#pragma once

#include "datetime/TimeUnits.h"
#include "platform/LocalClock.h"
#include "platform/ProcessorTimes.h"
#include "platform/TickCount.h"
#include "platform/TimeZone.h"

#include <cstdint>
#include <optional>

namespace quorvel {

// What one refresh knows of the machine, each thing read once, so that the
// readouts it fills agree with one another.
struct TMachineReading {
    TProcessorTimes processorTimes;
    std::uint64_t tickCountMs;
    TDateTime localNow;
    // When the system started, as the local clock read at that instant: in the
    // offset from UTC that held then, not today's.
    TDateTime lastStartUp;
};

// Reads the processor times, the tick count, the local clock and the zone,
// in that order; empty, with nothing else read, when the processor times
// cannot be read.
std::optional<TMachineReading> ReadMachine(IProcessorTimes& processorTimes, ITickCount& tickCount,
                                           ILocalClock& localClock, ITimeZone& timeZone);

// When the system started, in milliseconds since the start of 30 December 1899
// UTC: the local clock less today's offset less the tick count. A zone that
// cannot be read counts as UTC.
std::int64_t BootInstantUtcMs(std::uint64_t tickCountMs, TDateTime localNow, ITimeZone& timeZone);

} // namespace quorvel
