#pragma once

#include "platform/win32/ElevatingClockSetter.h"
#include "platform/win32/ElevationCalls.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

// The real calls behind the elevation's table.
TElevationCalls SystemElevationCalls();

// This machine's clock setter: directly where the process holds the right,
// else through the elevated step.
TElevatingClockSetter MakeElevatingClockSetter();

// The elevated step as the program runs it: this machine's direct setter,
// and WM_TIMECHANGE to every top-level window once the clock is set.
std::uint32_t RunSystemAdjustClockStep(const std::vector<std::string>& arguments);

} // namespace quorvel
