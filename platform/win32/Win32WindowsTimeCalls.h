#pragma once

#include "platform/win32/WindowsTimeCalls.h"
#include "platform/win32/WindowsTimeKeeping.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

// The real calls behind Windows Time's table: the registry, the service
// manager, and the system's own w32tm.exe.
TWindowsTimeCalls SystemWindowsTimeCalls();

// This machine's keeping of the clock through Windows Time.
TWindowsTimeKeeping MakeWindowsTimeKeeping(std::vector<std::string> ntsHosts);

// The elevated keeping step as the program runs it.
std::uint32_t RunSystemKeepingStep(const std::vector<std::string>& arguments);

} // namespace quorvel
