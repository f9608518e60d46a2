#pragma once

namespace quorvel {

// Whether this process may set the clock itself: CAP_SYS_TIME in its
// effective set, as root normally has it. Asked anew at each setting, since
// a process may drop the right while it runs.
bool HoldsClockRight();

} // namespace quorvel
