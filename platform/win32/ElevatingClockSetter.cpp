#include "platform/win32/ElevatingClockSetter.h"

#include "platform/win32/ElevatedClockStep.h"
#include "platform/win32/WindowsClockCalls.h"

#include <string>
#include <utility>

namespace quorvel {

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

TElevatingClockSetter::TElevatingClockSetter(std::unique_ptr<IClockSetter> direct,
                                             TElevationCalls calls)
    : direct_(std::move(direct)), calls_(std::move(calls)) {}

TClockSetOutcome TElevatingClockSetter::AdjustClock(std::int64_t offsetUs) {
    const TClockSetOutcome outcome = direct_->AdjustClock(offsetUs);
    if (outcome.result != TClockSetResult::NotPermitted) {
        return outcome;
    }
    ++stepsUnderWay_;
    TClockSetOutcome stepOutcome = RunElevatedStep(offsetUs);
    --stepsUnderWay_;
    return stepOutcome;
}

TClockSetOutcome TElevatingClockSetter::RunElevatedStep(std::int64_t offsetUs) {
    if (offsetUs > kLargestStepOffsetUs || offsetUs < -kLargestStepOffsetUs) {
        // The step would refuse it: no prompt for a setting that cannot happen.
        return {TClockSetResult::OffsetOutOfRange, {}};
    }
    const std::wstring program = calls_.ownProgramPath();
    if (program.empty()) {
        return {TClockSetResult::StepProgramMissing, {"GetModuleFileNameW", {}}};
    }
    TProcessHandle process{};
    const std::uint32_t error =
        calls_.shellExecuteEx(kRunAsVerb, program, AdjustClockParameters(offsetUs), process);
    if (error != kErrorSuccess) {
        return ShellExecuteOutcome(error);
    }
    if (process.value == 0) {
        return {TClockSetResult::Failed, {"ShellExecuteExW", "no process to wait for"}};
    }
    std::uint32_t exitCode = 0;
    const bool ended = calls_.waitForExitCode(process, exitCode);
    calls_.closeHandle(process);
    if (!ended) {
        return {TClockSetResult::Failed,
                {"GetExitCodeProcess", "the step's end could not be read"}};
    }
    return OutcomeOfStepExit(exitCode);
}

} // namespace quorvel
