#pragma once

#include "platform/win32/WindowsClockCalls.h"
#include "platform/win32/WindowsClockSetter.h"

namespace quorvel {

// The real calls behind the clock setter's table.
TWindowsClockCalls SystemClockCalls();

// The family and version of the running system as RtlGetVersion reports them:
// GetVersionEx gives a program without a compatibility manifest the version
// of an older Windows, not the one it runs on.
TWindowsVersion RunningWindowsVersion();

// The setter of this machine's clock, with the real calls.
TWindowsClockSetter MakeSystemClockSetter();

} // namespace quorvel
