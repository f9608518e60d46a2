#include "platform/win32/ElevatingClockSetter.h"

#include "platform/win32/ElevatedClockStep.h"
#include "platform/win32/WindowsClockCalls.h"

#include <string>
#include <utility>

namespace quorvel {

TElevatingClockSetter::TElevatingClockSetter(std::unique_ptr<IClockSetter> direct,
                                             TElevationCalls calls)
    : direct_(std::move(direct)), calls_(std::move(calls)) {}

TClockSetOutcome TElevatingClockSetter::AdjustClock(std::int64_t offsetUs) {
    const TClockSetOutcome outcome = direct_->AdjustClock(offsetUs);
    if (outcome.result != TClockSetResult::NotPermitted) {
        return outcome;
    }
    return RunElevatedStep(offsetUs);
}

TClockSetOutcome TElevatingClockSetter::RunElevatedStep(std::int64_t offsetUs) {
    if (offsetUs > kLargestStepOffsetUs || offsetUs < -kLargestStepOffsetUs) {
        // The step would refuse it: no prompt for a setting that cannot happen.
        return {TClockSetResult::Failed, "an offset of more than ten years"};
    }
    const std::wstring program = calls_.ownProgramPath();
    if (program.empty()) {
        return {TClockSetResult::Failed, "GetModuleFileName"};
    }
    TProcessHandle process{};
    const std::uint32_t error =
        calls_.shellExecuteEx(kRunAsVerb, program, AdjustClockParameters(offsetUs), process);
    if (error == kErrorCancelled) {
        return {TClockSetResult::Cancelled, "ERROR_CANCELLED"};
    }
    if (error != kErrorSuccess) {
        return {TClockSetResult::Failed, "ShellExecuteEx error " + std::to_string(error)};
    }
    if (process.value == 0) {
        return {TClockSetResult::Failed, "ShellExecuteEx gave no process to wait for"};
    }
    std::uint32_t exitCode = 0;
    const bool ended = calls_.waitForExitCode(process, exitCode);
    calls_.closeHandle(process);
    if (!ended) {
        return {TClockSetResult::Failed, "the elevated step's end could not be read"};
    }
    return OutcomeOfStepExit(exitCode);
}

} // namespace quorvel
