#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

// What came of one attempt to set the clock, in words the window can show.
enum class TClockSetResult {
    Set,
    // The system keeps the clock synchronised itself and takes no manual setting.
    SystemSynchronises,
    // The right was refused, or the user was not allowed to ask for it.
    NotPermitted,
    // The user dismissed the system's request for the right.
    Cancelled,
    // The process lacks the right, and the system offers no way to ask for it.
    NoWay,
    Failed,
};

struct TClockSetOutcome {
    TClockSetResult result = TClockSetResult::Failed;
    // The system's own words where they help (an error name), else empty.
    std::string detail;
    friend bool operator==(const TClockSetOutcome&, const TClockSetOutcome&) = default;
};

class IClockSetter {
public:
    virtual ~IClockSetter() = default;
    // Moves the local clock by offsetUs microseconds from whatever it reads at
    // the moment of setting, so that a prompt's wait does not matter. Runs on
    // a worker thread, never the window's; it may block for minutes (a prompt).
    virtual TClockSetOutcome AdjustClock(std::int64_t offsetUs) = 0;
};

} // namespace quorvel
