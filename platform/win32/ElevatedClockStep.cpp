/*
 * Both ends of the elevated clock step. The caller builds the step's parameters and turns its exit
 * code back into an outcome; the step checks its single argument, sets the clock, and turns the
 * result into an exit code. StepExitCode and OutcomeOfStepExit mirror each other, except that
 * OffsetOutOfRange comes back as StepRefusedCommandLine and unlisted results come back as Failed,
 * so a code added to one needs its partner in the other.
 */
#include "platform/win32/ElevatedClockStep.h"

#include <charconv>
#include <cstdio>
#include <limits>

namespace quorvel {

std::wstring AdjustClockParameters(std::int64_t offsetUs) {
    // to_string gives ASCII digits and a sign, so widening char by char is exact: -1500000 gives
    // "--adjust-clock=-1500000".
    const std::string digits = std::to_string(offsetUs);
    std::wstring parameters(kAdjustClockOption.begin(), kAdjustClockOption.end());
    parameters += L'=';
    parameters.append(digits.begin(), digits.end());
    return parameters;
}

bool IsAdjustClockCommandLine(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        // A prefix match in any position counts, so "--adjust-clockX" as a second argument also
        // marks the line.
        if (std::string_view(argument).starts_with(kAdjustClockOption)) {
            return true;
        }
    }
    return false;
}

std::optional<std::int64_t> AdjustClockOffset(const std::vector<std::string>& arguments) {
    // Exactly one argument; any extra argument refuses the whole line.
    if (arguments.size() != 1) {
        return std::nullopt;
    }
    std::string_view text = arguments.front();
    // The '=' must follow the option directly, so "--adjust-clock" alone or "--adjust-clock5" is
    // refused.
    if (!text.starts_with(kAdjustClockOption) || text.size() <= kAdjustClockOption.size() ||
        text[kAdjustClockOption.size()] != '=') {
        return std::nullopt;
    }
    text.remove_prefix(kAdjustClockOption.size() + 1);
    bool negative = false;
    // One leading sign is taken; a sign with no digits after it is refused below.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Digits only: from_chars alone would take a second sign, and stop
    // quietly at whatever follows the number.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    // With only digits left, from_chars fails only when the value overflows 64 bits. The ten-year
    // bound keeps the cast and the negation within int64; "-0" gives 0.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc{} || end != text.data() + text.size() ||
        magnitude > static_cast<std::uint64_t>(kLargestStepOffsetUs)) {
        return std::nullopt;
    }
    const auto offsetUs = static_cast<std::int64_t>(magnitude);
    return negative ? -offsetUs : offsetUs;
}

std::uint32_t StepExitCode(TClockSetResult result) {
    switch (result) {
    case TClockSetResult::Set:
        return kStepExitSet;
    case TClockSetResult::SystemSynchronises:
        return kStepExitSystemSynchronises;
    case TClockSetResult::NotPermitted:
        return kStepExitNotPermitted;
    case TClockSetResult::Cancelled:
        return kStepExitCancelled;
    case TClockSetResult::NoTimeService:
        return kStepExitNoWay;
    case TClockSetResult::OffsetOutOfRange:
    // Both map to one code, so the caller reads either as StepRefusedCommandLine.
    case TClockSetResult::StepRefusedCommandLine:
        return kStepExitRefusedArguments;
    // Failed and any result not listed become kStepExitFailed.
    default:
        return kStepExitFailed;
    }
}

TClockSetOutcome OutcomeOfStepExit(std::uint32_t exitCode) {
    switch (exitCode) {
    case kStepExitSet:
        return {TClockSetResult::Set, {}};
    case kStepExitSystemSynchronises:
        return {TClockSetResult::SystemSynchronises, {}};
    case kStepExitNotPermitted:
        // With administrator rights granted, the system still refused the
        // privilege: its words for that.
        return {TClockSetResult::NotPermitted,
                {"ERROR_PRIVILEGE_NOT_HELD", "A required privilege is not held by the client."}};
    case kStepExitCancelled:
        return {TClockSetResult::Cancelled, {}};
    case kStepExitNoWay:
        return {TClockSetResult::NoTimeService, {}};
    case kStepExitRefusedArguments:
        return {TClockSetResult::StepRefusedCommandLine, {}};
    case kStepExitFailed:
        return {TClockSetResult::Failed, {}};
    // Example: exit code 1 is not listed and gives "exit code 0x00000001".
    default: {
        // A crash ends a process with its status as the code, NTSTATUS-style.
        char code[24];
        // The buffer holds the 12 characters of "exit code 0x", 8 hex digits and the terminator.
        std::snprintf(code, sizeof code, "exit code 0x%08X", static_cast<unsigned>(exitCode));
        return {TClockSetResult::StepEndedUnexpectedly, {code, {}}};
    }
    }
}

std::uint32_t RunAdjustClockStep(const std::vector<std::string>& arguments, IClockSetter& direct,
                                 const std::function<void()>& announceTimeChange) {
    const std::optional<std::int64_t> offsetUs = AdjustClockOffset(arguments);
    // A bad line is refused before the clock is touched.
    if (!offsetUs) {
        return kStepExitRefusedArguments;
    }
    const TClockSetOutcome outcome = direct.AdjustClock(*offsetUs);
    // Windows are told only when the clock was actually set.
    if (outcome.result == TClockSetResult::Set) {
        announceTimeChange();
    }
    return StepExitCode(outcome.result);
}

} // namespace quorvel
