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

TClockSetResult Meaning(const TSystemWords& answer) {
    const std::string_view name = answer.name;
    if (name == "org.freedesktop.timedate1.AutomaticTimeSyncEnabled") {
        return TClockSetResult::SystemSynchronises;
    }
    if (IsOneOf(name, {"InteractiveAuthorizationRequired"})) {
        return TClockSetResult::NoAuthenticationAgent;
    }
    if (IsOneOf(name, {"AuthFailed"})) {
        return TClockSetResult::NotPermitted;
    }
    if (IsOneOf(name, {"AccessDenied"})) {
        // polkit's refusal (a rule, a wrong password) comes as the words of
        // EACCES; anything else is the service's own setting that failed
        // after the right was granted, or that the right never reached.
        return answer.message == "Permission denied" ? TClockSetResult::NotPermitted
                                                     : TClockSetResult::SystemCouldNotSet;
    }
    if (IsOneOf(name, {"NoReply"})) {
        // The service's own call to polkit ran out ("Method call timed
        // out"); the bus saw the service go ("...disconnected from message
        // bus without replying"); or our own wait ran out first.
        if (Says(answer.message, "timed out")) {
            return TClockSetResult::PermissionWaitExpired;
        }
        if (Says(answer.message, "disconnected")) {
            return TClockSetResult::ServiceStopped;
        }
        return TClockSetResult::NoAnswer;
    }
    if (IsOneOf(name, {"Disconnected"})) {
        return TClockSetResult::ConnectionLost;
    }
    // No time service on this bus, or no bus: nothing here can grant the right.
    if (IsOneOf(name, {"ServiceUnknown", "NameHasNoOwner", "UnknownObject", "UnknownInterface",
                       "UnknownMethod", "NoServer", "FileNotFound", "Spawn.ServiceNotFound"})) {
        return TClockSetResult::NoTimeService;
    }
    return TClockSetResult::Failed;
}

} // namespace

TClockSetOutcome TimedateOutcome(const TSystemWords& answer) {
    if (answer.name.empty()) {
        return {TClockSetResult::Set, {}};
    }
    return {Meaning(answer), answer};
}

} // namespace quorvel
