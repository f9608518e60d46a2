/*
 * Decides from the command line whether this run is a one-shot system step, either adjusting the
 * clock or switching time keeping, and returns that step's exit code, or empty so that the program
 * goes on.
 */
#include "app/OneShotStep.h"

#include "platform/win32/ElevatedClockStep.h"
#include "platform/win32/Win32ElevationCalls.h"
#include "platform/win32/Win32WindowsTimeCalls.h"
#include "platform/win32/WindowsTimeKeepingStep.h"

#include <string>
#include <vector>

namespace quorvel {

std::optional<int> RunOneShotStep(int argc, char** argv) {
    // argv[0] is skipped when present; with argc 0 the list is empty.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (IsAdjustClockCommandLine(arguments)) {
        return static_cast<int>(RunSystemAdjustClockStep(arguments));
    }
    if (IsKeepingCommandLine(arguments)) {
        return static_cast<int>(RunSystemKeepingStep(arguments));
    }
    return std::nullopt;
}

} // namespace quorvel
