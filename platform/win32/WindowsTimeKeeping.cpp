/*
 * Decides whether a keep or stop request needs the elevated keeping step, and if so runs it and
 * turns how it ended into a keeping outcome. Checks that need no elevation come first, so NTS
 * hosts, values the step would refuse, and a stop with nothing to put back are answered without a
 * prompt.
 */
#include "platform/win32/WindowsTimeKeeping.h"

#include "platform/win32/ElevatedRun.h"
#include "platform/win32/ElevatingClockSetter.h"
#include "platform/win32/WindowsTimeKeepingStep.h"

#include <algorithm>
#include <utility>

namespace quorvel {
namespace {

// Only these three results carry over as they are; every other setting result becomes Failed.
TKeepingResult KeepingResultOf(TClockSetResult result) {
    switch (result) {
    case TClockSetResult::Cancelled:
        return TKeepingResult::Cancelled;
    case TClockSetResult::StepProgramMissing:
        return TKeepingResult::StepProgramMissing;
    case TClockSetResult::StepAccessDenied:
        return TKeepingResult::StepAccessDenied;
    default:
        return TKeepingResult::Failed;
    }
}

} // namespace

TWindowsTimeKeeping::TWindowsTimeKeeping(TElevationCalls elevation, TWindowsTimeCalls readCalls,
                                         std::vector<std::string> ntsHosts)
    : elevation_(std::move(elevation)), readCalls_(std::move(readCalls)),
      ntsHosts_(std::move(ntsHosts)) {}

TKeepingOutcome TWindowsTimeKeeping::Apply(const TKeepingRequest& request) {
    if (request.action == TKeepingRequest::TAction::Keep) {
        if (std::find(ntsHosts_.begin(), ntsHosts_.end(), request.host) != ntsHosts_.end()) {
            return {TKeepingResult::NtsNotSupported, {}, {}};
        }
        // The step would refuse the same: no prompt for it.
        if (!IsKeepableHostName(request.host) || !IsKeepablePollInterval(request.pollIntervalS)) {
            return {TKeepingResult::StepRefusedCommandLine, {}, {}};
        }
        // A refusal the read-only calls can already foresee is reported exactly as if the step had
        // ended with it.
        if (const std::optional<TKeepingStepEnd> refusal = KeepingRefusal(readCalls_)) {
            return OutcomeOfKeepingStep(*refusal);
        }
    } else {
        // Anyone may read what the step kept: with nothing to put back, no
        // prompt. Where it cannot be read, the step finds out for itself.
        std::optional<TW32TimeBefore> kept;
        // Only a clean read that finds no record answers at once; a read error goes on to the
        // step.
        if (readCalls_.readBefore(kept) == 0 && !kept) {
            return {TKeepingResult::AlreadySo, {}, {}};
        }
    }
    // Counts the steps in flight for as long as RunStep runs.
    ++stepsUnderWay_;
    TKeepingOutcome outcome = RunStep(request);
    --stepsUnderWay_;
    return outcome;
}

TKeepingOutcome TWindowsTimeKeeping::RunStep(const TKeepingRequest& request) {
    const TElevatedRun run = RunElevated(elevation_, KeepingParameters(request));
    // An ended step's exit value decodes to its end; any other end is mapped through the setter's
    // outcome.
    if (run.end == TElevatedRun::TEnd::Ended) {
        return OutcomeOfKeepingStep(KeepingStepEndOfExit(run.value));
    }
    const TClockSetOutcome unended = OutcomeOfUnendedStep(run);
    return {KeepingResultOf(unended.result), unended.system, {}};
}

} // namespace quorvel
