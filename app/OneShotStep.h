#pragma once

#include <optional>

namespace quorvel {

// A command line that asks for a step of the program that shows no window
// (on Windows, setting the clock with the rights the user granted for it)
// runs that step here, before anything of the window exists, and gives its
// exit code; every other command line gives none and the program starts.
std::optional<int> RunOneShotStep(int argc, char** argv);

} // namespace quorvel
