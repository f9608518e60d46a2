#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quorvel::test {

// Takes CAP_SYS_TIME from this process for good: from its bounding set
// (through a user namespace of its own where the bounding set is out of
// reach) and from its effective, permitted and inheritable sets. True only
// when the kernel then says that the right is gone. Meant for a forked child
// about to call the real clock: nothing it does can set the machine's time.
bool DropClockRight();

// What a child that ran without the right came to.
struct TChildWithoutClockRight {
    // Its exit status; empty when a signal ended it (or it never ran).
    std::optional<int> exitStatus;
    // The signal that ended it, if one did.
    int endingSignal = 0;
    // What it wrote to its standard output and error.
    std::string printed;
    // It could not drop the right, and this process is not root: a test
    // here cannot run, rather than fails. Root can always drop it.
    bool DropImpossibleHere() const;
};

// Runs child in a forked process that first drops CAP_SYS_TIME and exits
// kCouldNotDropClockRight when it cannot; the child's result is its exit
// status. Waits for it, gathering what it prints.
inline constexpr int kCouldNotDropClockRight = 10;
TChildWithoutClockRight RunWithoutClockRight(const std::function<int()>& child);

} // namespace quorvel::test
