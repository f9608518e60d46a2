#pragma once

namespace quorvel::test {

// Takes CAP_SYS_TIME from this process for good: from its bounding set
// (through a user namespace of its own where the bounding set is out of
// reach) and from its effective, permitted and inheritable sets. True only
// when the kernel then says that the right is gone. Meant for a forked child
// about to call the real clock: nothing it does can set the machine's time.
bool DropClockRight();

} // namespace quorvel::test
