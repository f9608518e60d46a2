#pragma once

#include "platform/ProcessorTimes.h"

#include <optional>
#include <string_view>

namespace quorvel {

// Reads the aggregate "cpu" line that opens /proc/stat. Its fields are clock
// ticks of 1/clockTicksPerSecond s: user nice system idle iowait irq softirq ...
// Time waiting for I/O counts as idle, as it does on the other platform.
std::optional<TProcessorTimes> ParseProcStatCpuLine(std::string_view text,
                                                    long clockTicksPerSecond);

} // namespace quorvel
