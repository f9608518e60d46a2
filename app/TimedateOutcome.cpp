#include "app/TimedateOutcome.h"

#include <initializer_list>
#include <string_view>

namespace quorvel {
namespace {

constexpr std::string_view kDBusError = "org.freedesktop.DBus.Error.";

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> errors) {
    for (const std::string_view error : errors) {
        if (name.starts_with(kDBusError) && name.substr(kDBusError.size()) == error) {
            return true;
        }
    }
    return false;
}

bool Says(const std::string& message, std::string_view words) {
    return message.find(words) != std::string::npos;
}

// What the service's answers to either request say, before they become the
// outcome of the one that was made.
enum class TAnswer {
    Success,
    AutomaticSyncOn,
    NoNtpSupport,
    NotPermitted,
    NoAuthenticationAgent,
    // Allowed, but what the service then did failed.
    ServiceCouldNot,
    PermissionWaitExpired,
    ServiceStopped,
    PermissionServiceStopped,
    NoAnswer,
    ConnectionLost,
    NoTimeService,
    NoServiceManager,
    ServiceManagerNoAnswer,
    // The service manager's own error, passed on (a unit that did not start).
    ServiceManagerRefused,
    Other,
};

TAnswer Classify(const TSystemWords& answer, TRepliedBy repliedBy) {
    const std::string_view name = answer.name;
    if (name.empty()) {
        return TAnswer::Success;
    }
    if (name == "org.freedesktop.timedate1.AutomaticTimeSyncEnabled") {
        return TAnswer::AutomaticSyncOn;
    }
    if (name == "org.freedesktop.timedate1.NoNTPSupport") {
        return TAnswer::NoNtpSupport;
    }
    if (name.starts_with("org.freedesktop.systemd1.")) {
        return TAnswer::ServiceManagerRefused;
    }
    // timedated asks the manager about its units before anything else; it
    // gives these two with "Failed to update context: " before the words for
    // a setting, and the words alone for a switch.
    if (name == "System.Error.EHOSTUNREACH" && Says(answer.message, "No route to host")) {
        return TAnswer::NoServiceManager;
    }
    if (IsOneOf(name, {"Timeout"}) && Says(answer.message, "timed out")) {
        return TAnswer::ServiceManagerNoAnswer;
    }
    if (IsOneOf(name, {"InteractiveAuthorizationRequired"})) {
        return TAnswer::NoAuthenticationAgent;
    }
    if (IsOneOf(name, {"AuthFailed"})) {
        return TAnswer::NotPermitted;
    }
    if (IsOneOf(name, {"AccessDenied"})) {
        // polkit's refusal (a rule, a wrong password) comes as the words of
        // EACCES; anything else is the service's own step that failed after
        // the right was granted, or that the right never reached.
        return answer.message == "Permission denied" ? TAnswer::NotPermitted
                                                     : TAnswer::ServiceCouldNot;
    }
    if (IsOneOf(name, {"NoReply"})) {
        // The service's own call to polkit ran out ("Method call timed
        // out"); a recipient left the bus without replying: the service
        // itself, as the bus says, or polkit, as the service passes on; or
        // our own wait ran out first.
        if (Says(answer.message, "timed out")) {
            return TAnswer::PermissionWaitExpired;
        }
        if (Says(answer.message, "disconnected")) {
            return repliedBy == TRepliedBy::MessageBus ? TAnswer::ServiceStopped
                                                       : TAnswer::PermissionServiceStopped;
        }
        return TAnswer::NoAnswer;
    }
    if (IsOneOf(name, {"Disconnected"})) {
        return TAnswer::ConnectionLost;
    }
    // No time service on this bus, or no bus: nothing here can grant the right.
    if (IsOneOf(name, {"ServiceUnknown", "NameHasNoOwner", "UnknownObject", "UnknownInterface",
                       "UnknownMethod", "NoServer", "FileNotFound", "Spawn.ServiceNotFound"})) {
        return TAnswer::NoTimeService;
    }
    return TAnswer::Other;
}

TClockSetResult SettingResult(TAnswer answer) {
    switch (answer) {
    case TAnswer::Success:
        return TClockSetResult::Set;
    case TAnswer::AutomaticSyncOn:
        return TClockSetResult::SystemSynchronises;
    case TAnswer::NotPermitted:
        return TClockSetResult::NotPermitted;
    case TAnswer::NoAuthenticationAgent:
        return TClockSetResult::NoAuthenticationAgent;
    case TAnswer::ServiceCouldNot:
        return TClockSetResult::SystemCouldNotSet;
    case TAnswer::PermissionWaitExpired:
        return TClockSetResult::PermissionWaitExpired;
    case TAnswer::ServiceStopped:
        return TClockSetResult::ServiceStopped;
    case TAnswer::PermissionServiceStopped:
        return TClockSetResult::PermissionServiceStopped;
    case TAnswer::NoAnswer:
        return TClockSetResult::NoAnswer;
    case TAnswer::ConnectionLost:
        return TClockSetResult::ConnectionLost;
    case TAnswer::NoTimeService:
        return TClockSetResult::NoTimeService;
    case TAnswer::NoServiceManager:
        return TClockSetResult::NoServiceManager;
    case TAnswer::ServiceManagerNoAnswer:
        return TClockSetResult::ServiceManagerNoAnswer;
    case TAnswer::NoNtpSupport:
    case TAnswer::ServiceManagerRefused:
    case TAnswer::Other:
        break;
    }
    return TClockSetResult::Failed;
}

TKeepingResult KeepingResult(TAnswer answer, TKeepingRequest::TAction action) {
    switch (answer) {
    case TAnswer::Success:
        return TKeepingResult::Done;
    case TAnswer::NoNtpSupport:
        return TKeepingResult::NoTimeServiceInstalled;
    case TAnswer::NotPermitted:
        return TKeepingResult::NotPermitted;
    case TAnswer::NoAuthenticationAgent:
        return TKeepingResult::NoAuthenticationAgent;
    case TAnswer::PermissionWaitExpired:
        return TKeepingResult::PermissionWaitExpired;
    case TAnswer::ServiceStopped:
        return TKeepingResult::ServiceStopped;
    case TAnswer::PermissionServiceStopped:
        return TKeepingResult::PermissionServiceStopped;
    case TAnswer::ConnectionLost:
        return TKeepingResult::ConnectionLost;
    case TAnswer::NoTimeService:
        return TKeepingResult::NoTimeService;
    case TAnswer::NoServiceManager:
        return TKeepingResult::NoServiceManager;
    case TAnswer::ServiceManagerNoAnswer:
        return TKeepingResult::ServiceManagerNoAnswer;
    case TAnswer::ServiceManagerRefused:
        // Switching on, the service enables the unit before it starts it,
        // and leaves it enabled when the start is refused.
        return action == TKeepingRequest::TAction::Keep ? TKeepingResult::ServiceDidNotStart
                                                        : TKeepingResult::Failed;
    case TAnswer::NoAnswer:
        return TKeepingResult::NoAnswer;
    case TAnswer::AutomaticSyncOn:
    case TAnswer::ServiceCouldNot:
    case TAnswer::Other:
        break;
    }
    return TKeepingResult::Failed;
}

} // namespace

TClockSetOutcome TimedateOutcome(const TSystemWords& answer, TRepliedBy repliedBy) {
    const TClockSetResult result = SettingResult(Classify(answer, repliedBy));
    if (result == TClockSetResult::Set) {
        return {result, {}};
    }
    return {result, answer};
}

TKeepingOutcome TimedateKeepingOutcome(const TSystemWords& answer, TRepliedBy repliedBy,
                                       TKeepingRequest::TAction action) {
    const TKeepingResult result = KeepingResult(Classify(answer, repliedBy), action);
    if (result == TKeepingResult::Done) {
        return {result, {}, std::nullopt};
    }
    return {result, answer, std::nullopt};
}

} // namespace quorvel
