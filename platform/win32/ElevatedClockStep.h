#pragma once

#include "platform/ClockSetter.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The program sets the clock through a second instance of itself, started
// with the administrator's rights that the system asks the user for, when
// its own token lacks the right. That instance shows no window: its one
// argument is the offset, and its exit code what came of the setting. Both
// sides of that exchange are here.

inline constexpr std::string_view kAdjustClockOption = "--adjust-clock";

// The largest offset the step takes, either way: ten years, leap days included.
inline constexpr std::int64_t kLargestStepOffsetUs = 3'653LL * 86'400 * 1'000'000;

// The step's exit codes. 0 is success, as every caller of a program reads it;
// anything not listed (a crash's status, say) is a failure.
inline constexpr std::uint32_t kStepExitSet = 0;
inline constexpr std::uint32_t kStepExitRefusedArguments = 2;
inline constexpr std::uint32_t kStepExitSystemSynchronises = 3;
inline constexpr std::uint32_t kStepExitNotPermitted = 4;
inline constexpr std::uint32_t kStepExitCancelled = 5;
inline constexpr std::uint32_t kStepExitNoWay = 6;
inline constexpr std::uint32_t kStepExitFailed = 7;

// The step's command line after the program's name: exactly the option and
// the offset, "--adjust-clock=-1500000".
std::wstring AdjustClockParameters(std::int64_t offsetUs);

// Whether a command line (after the program's name) is meant for the step:
// any argument that starts with the option, however it goes on. Such a line
// never reaches the window, so a malformed one cannot start it either.
bool IsAdjustClockCommandLine(const std::vector<std::string>& arguments);

// The offset of a step's command line: exactly one argument, the option, '='
// and a signed decimal integer of microseconds within ten years; empty for
// anything else or anything more.
std::optional<std::int64_t> AdjustClockOffset(const std::vector<std::string>& arguments);

std::uint32_t StepExitCode(TClockSetResult result);
TClockSetOutcome OutcomeOfStepExit(std::uint32_t exitCode);

// The step itself: checks its command line before anything else, then moves
// the clock through the setter it is given (one that sets it directly, never
// one that asks again) and, once it is set, has every window told. Returns
// the exit code.
std::uint32_t RunAdjustClockStep(const std::vector<std::string>& arguments, IClockSetter& direct,
                                 const std::function<void()>& announceTimeChange);

} // namespace quorvel
