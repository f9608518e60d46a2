#pragma once

#include "platform/ClockKeeping.h"

#include <string>

namespace quorvel {

// Runs a request of the command line to keep the clock synchronised, or to
// stop, through the system's own time service: with an application object
// that needs no display, and no window. It prints what came of it and gives
// the program's exit code: 0 only when the step held (done, or so already).
// An empty host is defaultHost.
int RunKeepingCommand(int& argc, char** argv, TKeepingRequest request,
                      const std::string& defaultHost);

} // namespace quorvel
