#include "sntp/KeepingReport.h"

#include "platform/ClockSetter.h"
#include "sntp/SystemWordsText.h"

namespace quorvel {
namespace {

constexpr int kSecondsPerMinute = 60;
constexpr int kSecondsPerHour = 3'600;

// "every hour", "every 2 hours", "every 30 minutes", "every 90 s".
std::string EveryText(int intervalS) {
    const auto counted = [](int count, const char* unit) {
        return count == 1 ? std::string("every ") + unit
                          : "every " + std::to_string(count) + " " + unit + "s";
    };
    if (intervalS > 0 && intervalS % kSecondsPerHour == 0) {
        return counted(intervalS / kSecondsPerHour, "hour");
    }
    if (intervalS > 0 && intervalS % kSecondsPerMinute == 0) {
        return counted(intervalS / kSecondsPerMinute, "minute");
    }
    return "every " + std::to_string(intervalS) + " s";
}

std::string DoneText(const TKeepingReport& report) {
    const TKeepingRequest& request = report.request;
    if (request.action == TKeepingRequest::TAction::Keep) {
        if (report.switchOnly || request.host.empty()) {
            return "Kept synchronised: the system's time service now synchronises this clock "
                   "by itself, from the servers it is configured with; \"Stop keeping "
                   "synchronised\" switches it off again";
        }
        return "Kept synchronised: the system's time service now synchronises this clock from " +
               request.host + ", " + EveryText(request.pollIntervalS) +
               "; \"Stop keeping synchronised\" puts its earlier settings back";
    }
    if (report.switchOnly) {
        return "Stopped: the system's automatic time synchronisation is off, and this clock "
               "runs free; \"Keep synchronised\" switches it on again";
    }
    return "Stopped: the system's time service has its earlier settings back";
}

std::string AlreadyText(const TKeepingReport& report) {
    if (report.request.action == TKeepingRequest::TAction::Keep) {
        return "Kept synchronised: the system's automatic time synchronisation was on already";
    }
    return "Stopped: the system's automatic time synchronisation was off already";
}

std::string ReasonText(const TKeepingReport& report) {
    const TKeepingOutcome& outcome = report.outcome;
    const bool keep = report.request.action == TKeepingRequest::TAction::Keep;
    switch (outcome.result) {
    case TKeepingResult::Done:
    case TKeepingResult::AlreadySo:
        break;
    case TKeepingResult::NotPermitted:
        return "permission refused";
    case TKeepingResult::NoAuthenticationAgent:
        return "no authentication agent is running to ask for permission; try again from a "
               "desktop session that has one, or as an administrator";
    case TKeepingResult::PermissionWaitExpired:
        return "the request for permission was not answered within the " +
               std::to_string(kSystemPermissionWaitMs / 1'000) + " s the system waits; try again";
    case TKeepingResult::Cancelled:
        return "the request for permission was cancelled";
    case TKeepingResult::NoTimeServiceInstalled:
        return keep ? "no time service is installed that could keep this clock synchronised; "
                      "install one (the package systemd-timesyncd or chrony) and try again"
                    : "no time service is installed, so none keeps this clock synchronised";
    case TKeepingResult::ServiceDidNotStart:
        return InTheSystemsWords("the time service was switched on, but the service manager "
                                 "did not start it",
                                 outcome.system) +
               "; it was left enabled, so it starts with the next boot unless \"Stop keeping "
               "synchronised\" switches it off";
    case TKeepingResult::ServiceManagerNoAnswer:
        return ServiceManagerNoAnswerText();
    case TKeepingResult::NoServiceManager:
        return NoServiceManagerText(outcome.system);
    case TKeepingResult::NoAnswer:
        return NoAnswerText();
    case TKeepingResult::ServiceStopped:
        return "the time service stopped without answering; try again";
    case TKeepingResult::PermissionServiceStopped:
        return "the service that grants permission (polkit) stopped while it decided; try "
               "again";
    case TKeepingResult::ConnectionLost:
        return "the connection to the time service was lost; try again";
    case TKeepingResult::NoTimeService:
        return "there is no system time service on this machine to ask";
    case TKeepingResult::ServiceDisabled:
        return "Windows Time is disabled on this machine; an administrator can set its "
               "startup type in Services, then try again";
    case TKeepingResult::ToolMissing:
        return "the system's tool w32tm.exe is missing, so Windows Time could not be told of "
               "its new settings";
    case TKeepingResult::ToolFailed:
        return InTheSystemsWords(outcome.exitCode ? "w32tm.exe failed with exit code " +
                                                        std::to_string(*outcome.exitCode)
                                                  : std::string("w32tm.exe failed"),
                                 outcome.system);
    case TKeepingResult::PolicyOverrides:
        return "a machine policy (HKLM\\SOFTWARE\\Policies\\Microsoft\\W32Time) overrides "
               "these settings; whoever manages this machine decides how it synchronises";
    case TKeepingResult::NtsNotSupported:
        return report.request.host +
               " is reached through NTS, which Windows Time cannot authenticate; choose one "
               "of the NTP pool zones instead";
    case TKeepingResult::StepProgramMissing:
        return "the system could not find this program to run the step with administrator "
               "rights";
    case TKeepingResult::StepAccessDenied:
        return "the system denied running this program with administrator rights";
    case TKeepingResult::StepEndedUnexpectedly:
        return InTheSystemsWords("the step with administrator rights ended unexpectedly",
                                 outcome.system);
    case TKeepingResult::StepRefusedCommandLine:
        return "this program's step with administrator rights refused what it was given";
    case TKeepingResult::AnotherSettingUnderWay:
        return "another Quorvel window is changing the clock or its keeping; try again once "
               "it is done";
    case TKeepingResult::Failed:
        break;
    }
    return InTheSystemsWords("the system's time service could not", outcome.system);
}

} // namespace

std::string KeepingMessageText(const TKeepingReport& report) {
    switch (report.outcome.result) {
    case TKeepingResult::Done:
        return DoneText(report);
    case TKeepingResult::AlreadySo:
        return AlreadyText(report);
    default:
        break;
    }
    return (report.request.action == TKeepingRequest::TAction::Keep ? "Not kept: "
                                                                    : "Not stopped: ") +
           ReasonText(report);
}

std::string NoTimeServiceInstalledText() {
    return "No time service is installed that could keep this clock synchronised: install one "
           "(the package systemd-timesyncd or chrony) first";
}

} // namespace quorvel
