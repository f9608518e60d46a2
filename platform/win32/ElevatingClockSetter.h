#pragma once

#include "platform/ClockSetter.h"
#include "platform/win32/ElevatedRun.h"
#include "platform/win32/ElevationCalls.h"

#include <atomic>
#include <memory>

namespace quorvel {

// Sets the clock directly where the process holds the right; where the
// right is all it lacks (a standard user, or an administrator under User
// Account Control), it has the system ask the user for it and sets the clock
// in the elevated step (ElevatedClockStep.h), whose end it waits for. The
// window itself keeps running with the user's own rights.
class TElevatingClockSetter final : public IClockSetter {
public:
    TElevatingClockSetter(std::unique_ptr<IClockSetter> direct, TElevationCalls calls);

    // Called on a worker thread: the wait for the prompt and the step may be long.
    TClockSetOutcome AdjustClock(std::int64_t offsetUs) override;
    // From the prompt's start to the step's end: the system asks meanwhile.
    bool AwaitingPermission() const override { return stepsUnderWay_.load() > 0; }

private:
    TClockSetOutcome RunElevatedStep(std::int64_t offsetUs);

    std::unique_ptr<IClockSetter> direct_;
    TElevationCalls calls_;
    std::atomic<int> stepsUnderWay_{0};
};

// What a failed ShellExecuteExW of the step means, from GetLastError.
TClockSetOutcome ShellExecuteOutcome(std::uint32_t error);

// What a step that did not run to its end means: not started, no process
// handed back, or its end unreadable.
TClockSetOutcome OutcomeOfUnendedStep(const TElevatedRun& run);

} // namespace quorvel
