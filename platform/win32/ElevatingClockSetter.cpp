/*
 * A clock setter that tries the direct setter first and, only when that reports NotPermitted,
 * repeats the setting through an elevated second instance of the program. Launch failures and the
 * step's exit code are both translated into a clock-set outcome; stepsUnderWay_ counts elevated
 * steps in progress.
 */
#include "platform/win32/ElevatingClockSetter.h"

#include "platform/win32/ElevatedClockStep.h"
#include "platform/win32/ElevatedRun.h"
#include "platform/win32/WindowsClockCalls.h"

#include <string>
#include <utility>

namespace quorvel {

// Maps the error of the shell's launch to an outcome: a cancelled prompt is Cancelled, a missing
// file or path is StepProgramMissing, and any other code is Failed with its number.
TClockSetOutcome ShellExecuteOutcome(std::uint32_t error) {
    switch (error) {
    case kErrorCancelled:
        return {TClockSetResult::Cancelled,
                {"ERROR_CANCELLED", "The operation was canceled by the user."}};
    case kErrorFileNotFound:
        return {TClockSetResult::StepProgramMissing,
                {"ERROR_FILE_NOT_FOUND", "The system cannot find the file specified."}};
    case kErrorPathNotFound:
        return {TClockSetResult::StepProgramMissing,
                {"ERROR_PATH_NOT_FOUND", "The system cannot find the path specified."}};
    case kErrorAccessDenied:
        return {TClockSetResult::StepAccessDenied, {"ERROR_ACCESS_DENIED", "Access is denied."}};
    default:
        return {TClockSetResult::Failed, {"ShellExecuteExW error " + std::to_string(error), {}}};
    }
}

TClockSetOutcome OutcomeOfUnendedStep(const TElevatedRun& run) {
    switch (run.end) {
    case TElevatedRun::TEnd::NoProgramPath:
        return {TClockSetResult::StepProgramMissing, {"GetModuleFileNameW", {}}};
    case TElevatedRun::TEnd::NotStarted:
        return ShellExecuteOutcome(run.value);
    case TElevatedRun::TEnd::NoProcess:
        return {TClockSetResult::Failed, {"ShellExecuteExW", "no process to wait for"}};
    // Ended is handled before this is called; it is listed so the switch names every TEnd.
    case TElevatedRun::TEnd::Ended:
    case TElevatedRun::TEnd::EndUnreadable:
        break;
    }
    // EndUnreadable, and Ended should it ever get here, both end as an unreadable end.
    return {TClockSetResult::Failed, {"GetExitCodeProcess", "the step's end could not be read"}};
}

TElevatingClockSetter::TElevatingClockSetter(std::unique_ptr<IClockSetter> direct,
                                             TElevationCalls calls)
    : direct_(std::move(direct)), calls_(std::move(calls)) {}

TClockSetOutcome TElevatingClockSetter::AdjustClock(std::int64_t offsetUs) {
    const TClockSetOutcome outcome = direct_->AdjustClock(offsetUs);
    // Any result other than NotPermitted, success included, is returned without a prompt.
    if (outcome.result != TClockSetResult::NotPermitted) {
        return outcome;
    }
    // stepsUnderWay_ is raised for the whole of the prompt and the step's run.
    ++stepsUnderWay_;
    TClockSetOutcome stepOutcome = RunElevatedStep(offsetUs);
    --stepsUnderWay_;
    return stepOutcome;
}

TClockSetOutcome TElevatingClockSetter::RunElevatedStep(std::int64_t offsetUs) {
    // This is the same bound that AdjustClockOffset applies in the step, so an offset allowed here
    // is never refused there.
    if (offsetUs > kLargestStepOffsetUs || offsetUs < -kLargestStepOffsetUs) {
        // The step would refuse it: no prompt for a setting that cannot happen.
        return {TClockSetResult::OffsetOutOfRange, {}};
    }
    const TElevatedRun run = RunElevated(calls_, AdjustClockParameters(offsetUs));
    if (run.end == TElevatedRun::TEnd::Ended) {
        return OutcomeOfStepExit(run.value);
    }
    return OutcomeOfUnendedStep(run);
}

} // namespace quorvel
