/*
 * Turns one sync's result, or the last recorded setting, into the single line the window shows.
 * SyncMessageText covers three cases: no outcome, a successful setting with its offset, and a
 * failure whose wording ReasonText picks by result. HowFarOff writes the offset in seconds to
 * three decimals, with slow or fast chosen by its sign. Where a failure carries the system's own
 * words, they are quoted through InTheSystemsWords.
 */
#include "sntp/SyncReport.h"

#include "datetime/DateTimeText.h"
#include "sntp/SystemWordsText.h"

#include <cmath>
#include <cstdio>

namespace quorvel {
namespace {

// How far the clock was off, to the millisecond: "0.523 s slow".
std::string HowFarOff(double offsetDays) {
    // Days times the seconds in a day; an offset of 0.523/86400 days comes back as 0.523.
    const double seconds = offsetDays * static_cast<double>(kSecondsPerDay);
    // Below half a millisecond %.3f would print 0.000, and slow or fast would then rest on a sign
    // too small to show.
    if (std::fabs(seconds) < 0.0005) {
        return "less than 0.001 s off";
    }
    char text[48];
    // The offset is the server's time less ours: behind the server is slow.
    std::snprintf(text, sizeof text, "%.3f s %s", std::fabs(seconds),
                  seconds > 0 ? "slow" : "fast");
    return text;
}

std::string ReasonText(const TClockSetOutcome& outcome) {
    switch (outcome.result) {
    // Set is not a reason and breaks out to the generic line below, as Failed does;
    // SyncMessageText only calls this for other results.
    case TClockSetResult::Set:
        break;
    case TClockSetResult::SystemSynchronises:
        return "Not set: the system's automatic time synchronisation is on, and it takes no "
               "manual setting meanwhile";
    case TClockSetResult::NotPermitted:
        return "Not set: permission refused";
    case TClockSetResult::NoAuthenticationAgent:
        return "Not set: no authentication agent is running to ask for permission; set the "
               "clock from a desktop session that has one, or as an administrator";
    case TClockSetResult::SystemCouldNotSet:
        return InTheSystemsWords("Not set: the system was allowed to set the clock but could "
                                 "not",
                                 outcome.system);
    case TClockSetResult::PermissionWaitExpired:
        // The wait is given in whole seconds: the millisecond constant divided by 1000, with any
        // remainder dropped.
        return "Not set: the request for permission was not answered within the " +
               std::to_string(kSystemPermissionWaitMs / 1'000) +
               " s the system waits; click again to retry";
    case TClockSetResult::ServiceStopped:
        return "Not set: the time service stopped without answering; click again to retry";
    case TClockSetResult::PermissionServiceStopped:
        return "Not set: the service that grants permission (polkit) stopped while it decided; "
               "click again to retry";
    case TClockSetResult::NoServiceManager:
        return "Not set: " + NoServiceManagerText(outcome.system);
    case TClockSetResult::ServiceManagerNoAnswer:
        return "Not set: " + ServiceManagerNoAnswerText();
    case TClockSetResult::ConnectionLost:
        return "Not set: the connection to the time service was lost; click again to retry";
    case TClockSetResult::NoTimeService:
        return "Not set: this process may not set the clock, and there is no time service to "
               "ask for permission";
    case TClockSetResult::NoAnswer:
        return "Not set: " + NoAnswerText();
    case TClockSetResult::Cancelled:
        return "Not set: the request for permission was cancelled";
    case TClockSetResult::StepProgramMissing:
        return "Not set: the system could not find this program to run its setting with "
               "administrator rights";
    case TClockSetResult::StepAccessDenied:
        return "Not set: the system denied running this program with administrator rights";
    case TClockSetResult::StepEndedUnexpectedly:
        return InTheSystemsWords("Not set: the setting with administrator rights ended "
                                 "unexpectedly",
                                 outcome.system);
    case TClockSetResult::StepRefusedCommandLine:
        return "Not set: this program's setting with administrator rights refused the offset "
               "it was given";
    case TClockSetResult::OffsetOutOfRange:
        return "Not set: the server's time is more than ten years from this clock's, further "
               "than this program ever moves a clock; nothing was asked of the system";
    case TClockSetResult::AnotherSettingUnderWay:
        return "Not set: another setting of this clock by Quorvel is still under way; nothing "
               "more was set";
    case TClockSetResult::Failed:
        break;
    }
    // Reached for Failed, for Set and for any value outside the listed cases, so a line is always
    // returned.
    return InTheSystemsWords("Not set: the system could not set the clock", outcome.system);
}

} // namespace

std::string SyncMessageText(const TSyncReport& report) {
    // With no outcome the setter was never asked, because nothing usable came from the server.
    if (!report.outcome) {
        return "Not set: no usable reply from the server";
    }
    if (report.outcome->result == TClockSetResult::Set) {
        // Whether anyone on the way could have chosen the time, in one word.
        return std::string("Clock set, ") +
               (report.authenticated ? "authenticated" : "unauthenticated") + ": it was " +
               HowFarOff(report.offsetDays);
    }
    return ReasonText(*report.outcome);
}

// Uses the same offset wording as a sync's message, after the setting's local time formatted with
// the given settings.
std::string LastClockSetLine(const TLastClockSet& set, const TDateTimeFormatSettings& settings) {
    return "Clock last set " + DateTimeToText(set.at, settings) + ", it was " +
           HowFarOff(set.offsetDays);
}

} // namespace quorvel
