/*
 * Runs both ends of the elevated Windows Time step. The caller turns a request into one
 * command-line argument, and after the step turns its exit code back into an outcome. The step
 * itself parses that argument and refuses anything malformed, then keeps or stops keeping the
 * clock. Keeping first checks what would refuse it. It then saves Windows Time's settings and
 * service state once, writes the kept values, makes the service start automatically and run, and
 * has w32tm update and resync. Stopping puts the saved settings and service state back and forgets
 * them only at the end, so a stop that failed can be run again.
 */
#include "platform/win32/WindowsTimeKeepingStep.h"

#include <charconv>
#include <cstdio>

namespace quorvel {
namespace {

// Win32's access-denied code: a call that fails with it is reported as NotPermitted rather than as
// a plain failure.
constexpr std::uint32_t kErrorAccessDenied = 5;
// Client mode (0x8) and the poll interval the step sets (0x1).
constexpr std::string_view kServerFlags = ",0x9";

// Only ASCII letters and digits count, whatever the locale, so any host name that passes is plain
// ASCII.
bool IsLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Either way the Win32 error stays the end's number, so KeepingStepExitCode can carry it across
// the process boundary and the outcome can show it.
TKeepingStepEnd CallFailed(std::uint32_t error) {
    return {error == kErrorAccessDenied ? TKeepingResult::NotPermitted : TKeepingResult::Failed,
            error};
}

// Tells two failures apart. A nonzero return from runTool means w32tm could not be run, and it
// becomes a call failure. A nonzero exit code means w32tm ran and failed, and that code is kept as
// ToolFailed.
TKeepingStepEnd RunToolOnce(const TWindowsTimeCalls& calls, const std::string& arguments) {
    std::uint32_t exitCode = 0;
    if (const std::uint32_t error = calls.runTool(arguments, exitCode); error != 0) {
        return CallFailed(error);
    }
    if (exitCode != 0) {
        return {TKeepingResult::ToolFailed, exitCode};
    }
    return {TKeepingResult::Done, 0};
}

} // namespace

// Walks one past the end so the last label is checked like the others: each dot, and the end,
// closes the label begun at labelStart. "a..b" fails on its empty middle label, "a." on its empty
// last one, and "-a.b" on the leading hyphen. Any other character, a comma or space included,
// fails at once.
bool IsKeepableHostName(std::string_view host) {
    if (host.empty() || host.size() > kLongestHostName) {
        return false;
    }
    std::size_t labelStart = 0;
    for (std::size_t i = 0; i <= host.size(); ++i) {
        if (i < host.size() && host[i] != '.') {
            if (!IsLetterOrDigit(host[i]) && host[i] != '-') {
                return false;
            }
            continue;
        }
        const std::string_view label = host.substr(labelStart, i - labelStart);
        if (label.empty() || label.size() > kLongestHostLabel || label.front() == '-' ||
            label.back() == '-') {
            return false;
        }
        labelStart = i + 1;
    }
    return true;
}

bool IsKeepablePollInterval(int intervalS) {
    return intervalS >= kLeastKeepingPollIntervalS && intervalS <= kLongestKeepingPollIntervalS;
}

// Widens byte by byte, which keeps each character only because the host is ASCII. A Keep of host
// "a.b" every 1800 s gives "--windows-time-keep=a.b,1800"; a Stop gives the stop option alone.
std::wstring KeepingParameters(const TKeepingRequest& request) {
    std::string parameters(request.action == TKeepingRequest::TAction::Stop ? kStopKeepingOption
                                                                            : kKeepOption);
    if (request.action == TKeepingRequest::TAction::Keep) {
        parameters += '=' + request.host + ',' + std::to_string(request.pollIntervalS);
    }
    // Only the checked characters of a host name ever reach here: ASCII.
    return {parameters.begin(), parameters.end()};
}

// Matches the stem alone, so "--windows-time-foo" still counts as a keeping command line and is
// then refused by KeepingRequestOf rather than taken for anything else.
bool IsKeepingCommandLine(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (std::string_view(argument).starts_with(kKeepingOptionStem)) {
            return true;
        }
    }
    return false;
}

std::optional<TKeepingRequest> KeepingRequestOf(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) {
        return std::nullopt;
    }
    std::string_view text = arguments.front();
    // Stop takes no value: "--windows-time-stop=x" is not this option, fails the keep prefix
    // below, and is refused.
    if (text == kStopKeepingOption) {
        return TKeepingRequest{TKeepingRequest::TAction::Stop, {}, 0};
    }
    // The option must be followed directly by '=': "--windows-time-keepx=a,1800" and a bare
    // "--windows-time-keep" are refused here.
    if (!text.starts_with(kKeepOption) || text.size() <= kKeepOption.size() ||
        text[kKeepOption.size()] != '=') {
        return std::nullopt;
    }
    text.remove_prefix(kKeepOption.size() + 1);
    // Splitting at the last comma is enough, since a host holding a comma fails IsKeepableHostName
    // below: "a,b,3600" is refused.
    const std::size_t comma = text.rfind(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view host = text.substr(0, comma);
    const std::string_view interval = text.substr(comma + 1);
    // Digits only, and few enough that no overflow can wrap into the range.
    if (interval.empty() || interval.size() > 7 ||
        interval.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    int intervalS = 0;
    std::from_chars(interval.data(), interval.data() + interval.size(), intervalS);
    // The range is checked only after parsing: "60" parses but lies below the half-hour least, and
    // "9999999" above the week, so both are refused.
    if (!IsKeepableHostName(host) || !IsKeepablePollInterval(intervalS)) {
        return std::nullopt;
    }
    return TKeepingRequest{TKeepingRequest::TAction::Keep, std::string(host), intervalS};
}

// Maps each reason to its fixed code. ToolFailed sets the tool bit on w32tm's own code. Every
// other reason, Failed, NotPermitted and StepEndedUnexpectedly among them, becomes
// kKeepingExitCallFailed plus the low 16 bits of its number. Access denied (5) therefore leaves
// the step as 0x00010005.
std::uint32_t KeepingStepExitCode(const TKeepingStepEnd& end) {
    switch (end.result) {
    case TKeepingResult::Done:
        return kKeepingExitDone;
    case TKeepingResult::AlreadySo:
        return kKeepingExitAlreadySo;
    case TKeepingResult::StepRefusedCommandLine:
        return kKeepingExitRefusedArguments;
    case TKeepingResult::PolicyOverrides:
        return kKeepingExitPolicyOverrides;
    case TKeepingResult::ServiceDisabled:
        return kKeepingExitServiceDisabled;
    case TKeepingResult::ToolMissing:
        return kKeepingExitToolMissing;
    case TKeepingResult::NoTimeService:
        return kKeepingExitNoTimeService;
    case TKeepingResult::ToolFailed:
        // The system's codes never carry the customer bit, so adding it
        // loses nothing of them.
        return kKeepingExitToolFailed | end.number;
    default:
        return kKeepingExitCallFailed + (end.number & 0xFFFF);
    }
}

// Reverses KeepingStepExitCode, testing the tool bit before the call-failure range so a w32tm code
// is never read as a Win32 error. 0x00010005 comes back as NotPermitted with 5, 0x20000001 as
// ToolFailed with 1, and 7 as StepEndedUnexpectedly with 7.
TKeepingStepEnd KeepingStepEndOfExit(std::uint32_t exitCode) {
    if ((exitCode & kKeepingExitToolFailed) != 0) {
        return {TKeepingResult::ToolFailed, exitCode & ~kKeepingExitToolFailed};
    }
    if (exitCode >= kKeepingExitCallFailed && exitCode <= kKeepingExitCallFailed + 0xFFFF) {
        return CallFailed(exitCode - kKeepingExitCallFailed);
    }
    switch (exitCode) {
    case kKeepingExitDone:
        return {TKeepingResult::Done, 0};
    case kKeepingExitAlreadySo:
        return {TKeepingResult::AlreadySo, 0};
    case kKeepingExitRefusedArguments:
        return {TKeepingResult::StepRefusedCommandLine, 0};
    case kKeepingExitPolicyOverrides:
        return {TKeepingResult::PolicyOverrides, 0};
    case kKeepingExitServiceDisabled:
        return {TKeepingResult::ServiceDisabled, 0};
    case kKeepingExitToolMissing:
        return {TKeepingResult::ToolMissing, 0};
    case kKeepingExitNoTimeService:
        return {TKeepingResult::NoTimeService, 0};
    default:
        return {TKeepingResult::StepEndedUnexpectedly, exitCode};
    }
}

// Reasons without words of their own here, such as Done, AlreadySo and StepRefusedCommandLine, get
// empty detail. Only ToolFailed passes its number on as the outcome's third value.
TKeepingOutcome OutcomeOfKeepingStep(const TKeepingStepEnd& end) {
    // Always eight hex digits, so 0x2A reads "0x0000002A"; the buffer holds those ten characters
    // and the terminator.
    const auto hex = [](std::uint32_t number) {
        char text[24];
        std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(number));
        return std::string(text);
    };
    switch (end.result) {
    case TKeepingResult::ToolFailed:
        return {end.result, {"w32tm.exe", "exit code " + hex(end.number)}, end.number};
    case TKeepingResult::ToolMissing:
        return {end.result, {"ERROR_FILE_NOT_FOUND", "w32tm.exe"}, {}};
    case TKeepingResult::PolicyOverrides:
        return {end.result, {"HKLM\\SOFTWARE\\Policies\\Microsoft\\W32Time", {}}, {}};
    case TKeepingResult::ServiceDisabled:
        return {end.result, {"SERVICE_DISABLED", "W32Time"}, {}};
    case TKeepingResult::NoTimeService:
        return {end.result,
                {"ERROR_SERVICE_DOES_NOT_EXIST",
                 "The specified service does not exist as an installed service."},
                {}};
    case TKeepingResult::NotPermitted:
        return {end.result, {"ERROR_ACCESS_DENIED", "Access is denied."}, {}};
    case TKeepingResult::Failed:
        return {end.result, {"Windows error " + std::to_string(end.number), {}}, {}};
    case TKeepingResult::StepEndedUnexpectedly:
        return {end.result, {"exit code " + hex(end.number), {}}, {}};
    default:
        return {end.result, {}, {}};
    }
}

// Appends the server flags to the host, so host "a.b" becomes the server list "a.b,0x9". The type
// is NTP and the special poll interval is the request's seconds.
TW32TimeValues KeptValues(const TKeepingRequest& request) {
    return {request.host + std::string(kServerFlags), "NTP",
            static_cast<std::uint32_t>(request.pollIntervalS)};
}

// The policy overrides when it sets any of the three values the step writes, or when its NTP
// client enabled value is zero.
bool PolicyOverrides(const TW32TimePolicy& policy) {
    return policy.values.ntpServer || policy.values.type || policy.values.specialPollIntervalS ||
           policy.ntpClientEnabled == 0U;
}

// Checks in a fixed order and returns the first reason found: an unreadable or overriding policy,
// then a missing, unreadable or disabled service, then a missing w32tm. Nullopt means nothing
// known so far stands in the way.
std::optional<TKeepingStepEnd> KeepingRefusal(const TWindowsTimeCalls& calls) {
    TW32TimePolicy policy;
    if (const std::uint32_t error = calls.readPolicy(policy); error != 0) {
        return CallFailed(error);
    }
    if (PolicyOverrides(policy)) {
        return TKeepingStepEnd{TKeepingResult::PolicyOverrides, 0};
    }
    TServiceState service;
    if (const std::uint32_t error = calls.queryService(service); error != 0) {
        // A service that is not installed is a reason of its own rather than a failed call.
        if (error == kErrorServiceDoesNotExist) {
            return TKeepingStepEnd{TKeepingResult::NoTimeService, 0};
        }
        return CallFailed(error);
    }
    if (service.startType == kServiceDisabled) {
        // Someone switched the service off on purpose: not ours to override.
        return TKeepingStepEnd{TKeepingResult::ServiceDisabled, 0};
    }
    if (!calls.toolPresent()) {
        return TKeepingStepEnd{TKeepingResult::ToolMissing, 0};
    }
    return std::nullopt;
}

// Checks the refusal reasons again inside the elevated step before writing anything. The first
// failed call ends the step. Settings written by then stay, but the earlier state is already
// saved, so a later stop can still put it back.
TKeepingStepEnd KeepThroughWindowsTime(const TKeepingRequest& request,
                                       const TWindowsTimeCalls& calls) {
    if (const std::optional<TKeepingStepEnd> refusal = KeepingRefusal(calls)) {
        return *refusal;
    }
    // Queried again because KeepingRefusal does not hand back the state it read. This state is
    // what gets saved and compared below.
    TServiceState service;
    if (const std::uint32_t error = calls.queryService(service); error != 0) {
        return CallFailed(error);
    }
    std::optional<TW32TimeBefore> kept;
    if (const std::uint32_t error = calls.readBefore(kept); error != 0) {
        return CallFailed(error);
    }
    // A second keep changes only the server or the interval: what is put
    // back at the end stays what the first one found.
    if (!kept) {
        TW32TimeBefore before;
        before.service = service;
        if (const std::uint32_t error = calls.readValues(before.values); error != 0) {
            return CallFailed(error);
        }
        if (const std::uint32_t error = calls.writeBefore(before); error != 0) {
            return CallFailed(error);
        }
    }
    if (const std::uint32_t error = calls.writeValues(KeptValues(request)); error != 0) {
        return CallFailed(error);
    }
    // Only a start type other than automatic is changed; an already automatic service is left as
    // it is.
    if (service.startType != kServiceAutoStart) {
        if (const std::uint32_t error = calls.setStartType(kServiceAutoStart); error != 0) {
            return CallFailed(error);
        }
    }
    // A start that fails because the service already runs counts as success.
    if (!service.running) {
        const std::uint32_t error = calls.startService();
        if (error != 0 && error != kErrorServiceAlreadyRunning) {
            return CallFailed(error);
        }
    }
    // The service rereads its settings before the resync, so the resync goes to the newly written
    // server. A failed update ends the step without a resync.
    if (const TKeepingStepEnd update = RunToolOnce(calls, "/config /update");
        update.result != TKeepingResult::Done) {
        return update;
    }
    return RunToolOnce(calls, "/resync");
}

// Undoes KeepThroughWindowsTime from the state it saved: the settings first, then the service's
// start type and running state. A service that is no longer installed is skipped rather than
// failing the stop.
TKeepingStepEnd StopKeepingThroughWindowsTime(const TWindowsTimeCalls& calls) {
    std::optional<TW32TimeBefore> kept;
    if (const std::uint32_t error = calls.readBefore(kept); error != 0) {
        return CallFailed(error);
    }
    // With no saved state, nothing is being kept, or an earlier stop already finished.
    if (!kept) {
        return {TKeepingResult::AlreadySo, 0};
    }
    if (const std::uint32_t error = calls.writeValues(kept->values); error != 0) {
        return CallFailed(error);
    }
    TServiceState service;
    const std::uint32_t queried = calls.queryService(service);
    if (queried != 0 && queried != kErrorServiceDoesNotExist) {
        return CallFailed(queried);
    }
    if (queried == 0) {
        if (service.startType != kept->service.startType) {
            if (const std::uint32_t error = calls.setStartType(kept->service.startType);
                error != 0) {
                return CallFailed(error);
            }
        }
        // Stops the service only where it was stopped before keeping began. A stop refused because
        // the service is not running counts as success.
        if (service.running && !kept->service.running) {
            const std::uint32_t error = calls.stopService();
            if (error != 0 && error != kErrorServiceNotActive) {
                return CallFailed(error);
            }
        } else if (service.running) {
            // The service runs on, as it did before: it takes the old
            // settings again now rather than at its next start.
            if (!calls.toolPresent()) {
                return {TKeepingResult::ToolMissing, 0};
            }
            if (const TKeepingStepEnd update = RunToolOnce(calls, "/config /update");
                update.result != TKeepingResult::Done) {
                return update;
            }
        }
    }
    // Only once everything is back: a stop that failed half-way can be
    // tried again and finds what to put back.
    if (const std::uint32_t error = calls.deleteBefore(); error != 0) {
        return CallFailed(error);
    }
    return {TKeepingResult::Done, 0};
}

// The argument is parsed before any Windows Time call, so a malformed one ends with the
// refused-arguments code and touches nothing.
std::uint32_t RunKeepingStep(const std::vector<std::string>& arguments,
                             const TWindowsTimeCalls& calls) {
    const std::optional<TKeepingRequest> request = KeepingRequestOf(arguments);
    if (!request) {
        return kKeepingExitRefusedArguments;
    }
    return KeepingStepExitCode(request->action == TKeepingRequest::TAction::Keep
                                   ? KeepThroughWindowsTime(*request, calls)
                                   : StopKeepingThroughWindowsTime(calls));
}

} // namespace quorvel
