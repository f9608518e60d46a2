#pragma once

#include "platform/ClockKeeping.h"
#include "platform/win32/WindowsTimeCalls.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Keeping the clock through Windows Time is a second elevated step of the
// program, as setting it is (ElevatedClockStep.h): its one argument says
// what to do, its exit code what came of it. Both sides are here, with the
// rules of what the step writes and what it puts back.

inline constexpr std::string_view kKeepingOptionStem = "--windows-time-";
inline constexpr std::string_view kKeepOption = "--windows-time-keep";
inline constexpr std::string_view kStopKeepingOption = "--windows-time-stop";

// The pool asks a client for no more than one request per half hour (the
// internet clock's own regular spacing); a week is Windows Time's own default.
inline constexpr int kLeastKeepingPollIntervalS = 30 * 60;
inline constexpr int kLongestKeepingPollIntervalS = 7 * 24 * 60 * 60;
inline constexpr std::size_t kLongestHostName = 253;
inline constexpr std::size_t kLongestHostLabel = 63;

// A name the step may write into Windows Time's server list: letters,
// digits and hyphens in dot-separated labels, none empty, none starting or
// ending with a hyphen. Nothing else, so that no comma, space or flag of
// Windows Time's list syntax can ride along.
bool IsKeepableHostName(std::string_view host);
bool IsKeepablePollInterval(int intervalS);

// The step's command line after the program's name: exactly one argument,
// "--windows-time-keep=0.pool.ntp.org,3600" or "--windows-time-stop".
std::wstring KeepingParameters(const TKeepingRequest& request);
// Any argument that starts with the options' stem, so that a malformed one
// never reaches the window either.
bool IsKeepingCommandLine(const std::vector<std::string>& arguments);
// Empty for anything but exactly one well-formed argument.
std::optional<TKeepingRequest> KeepingRequestOf(const std::vector<std::string>& arguments);

// How a step ended: the reason and, where one goes with it, the exit code
// of w32tm (ToolFailed) or the Win32 error of the call that failed
// (Failed, NotPermitted).
struct TKeepingStepEnd {
    TKeepingResult result = TKeepingResult::Failed;
    std::uint32_t number = 0;
    friend bool operator==(const TKeepingStepEnd&, const TKeepingStepEnd&) = default;
};

// The step's exit codes: 0 done, small codes for its own reasons, a failed
// call's Win32 error above kKeepingExitCallFailed, and w32tm's exit code
// with the customer bit (which no status of the system sets) added.
inline constexpr std::uint32_t kKeepingExitDone = 0;
inline constexpr std::uint32_t kKeepingExitAlreadySo = 1;
inline constexpr std::uint32_t kKeepingExitRefusedArguments = 2;
inline constexpr std::uint32_t kKeepingExitPolicyOverrides = 3;
inline constexpr std::uint32_t kKeepingExitServiceDisabled = 4;
inline constexpr std::uint32_t kKeepingExitToolMissing = 5;
inline constexpr std::uint32_t kKeepingExitNoTimeService = 6;
inline constexpr std::uint32_t kKeepingExitCallFailed = 0x0001'0000;
inline constexpr std::uint32_t kKeepingExitToolFailed = 0x2000'0000;

std::uint32_t KeepingStepExitCode(const TKeepingStepEnd& end);
// Anything the step never gives (a crash's status) reads as its ending
// unexpectedly.
TKeepingStepEnd KeepingStepEndOfExit(std::uint32_t exitCode);
// The outcome, with the system's own words for each reason.
TKeepingOutcome OutcomeOfKeepingStep(const TKeepingStepEnd& end);

// What Windows Time is set to go by while the clock is kept.
TW32TimeValues KeptValues(const TKeepingRequest& request);
// Whether a machine policy takes the place of what the step would write.
bool PolicyOverrides(const TW32TimePolicy& policy);

// Why keeping cannot be done at all, from what can be read without the
// administrator's rights: before the prompt, and again in the step before
// it writes anything.
std::optional<TKeepingStepEnd> KeepingRefusal(const TWindowsTimeCalls& calls);

TKeepingStepEnd KeepThroughWindowsTime(const TKeepingRequest& request,
                                       const TWindowsTimeCalls& calls);
TKeepingStepEnd StopKeepingThroughWindowsTime(const TWindowsTimeCalls& calls);

// The step itself: checks its command line before anything else. Returns
// the exit code.
std::uint32_t RunKeepingStep(const std::vector<std::string>& arguments,
                             const TWindowsTimeCalls& calls);

} // namespace quorvel
