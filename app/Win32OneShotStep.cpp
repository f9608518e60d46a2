#include "app/OneShotStep.h"

#include "platform/win32/ElevatedClockStep.h"
#include "platform/win32/Win32ElevationCalls.h"

#include <string>
#include <vector>

namespace quorvel {

std::optional<int> RunOneShotStep(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (!IsAdjustClockCommandLine(arguments)) {
        return std::nullopt;
    }
    return static_cast<int>(RunSystemAdjustClockStep(arguments));
}

} // namespace quorvel
