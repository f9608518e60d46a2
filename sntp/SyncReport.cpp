#include "sntp/SyncReport.h"

#include "datetime/DateTimeText.h"

#include <cmath>
#include <cstdio>

namespace quorvel {
namespace {

// How far the clock was off, to the millisecond: "0.523 s slow".
std::string HowFarOff(double offsetDays) {
    const double seconds = offsetDays * static_cast<double>(kSecondsPerDay);
    if (std::fabs(seconds) < 0.0005) {
        return "less than 0.001 s off";
    }
    char text[48];
    // The offset is the server's time less ours: behind the server is slow.
    std::snprintf(text, sizeof text, "%.3f s %s", std::fabs(seconds),
                  seconds > 0 ? "slow" : "fast");
    return text;
}

std::string WithDetail(std::string text, const std::string& detail) {
    return detail.empty() ? text : text + " (" + detail + ")";
}

} // namespace

std::string SyncMessageText(const TSyncReport& report) {
    if (!report.outcome) {
        return "Not set: no usable reply from the server";
    }
    switch (report.outcome->result) {
    case TClockSetResult::Set:
        // Whether anyone on the way could have chosen the time, in one word.
        return std::string("Clock set, ") +
               (report.authenticated ? "authenticated" : "unauthenticated") + ": it was " +
               HowFarOff(report.offsetDays);
    case TClockSetResult::SystemSynchronises:
        return "Not set: the system keeps this clock synchronised itself";
    case TClockSetResult::NotPermitted:
        return "Not set: permission refused";
    case TClockSetResult::Cancelled:
        return "Not set: cancelled";
    case TClockSetResult::NoWay:
        return "Not set: this system offers no way to set the clock without the right to";
    case TClockSetResult::Failed:
        break;
    }
    return WithDetail("Not set: the system could not set the clock", report.outcome->detail);
}

std::string LastClockSetLine(const TLastClockSet& set, const TDateTimeFormatSettings& settings) {
    return "Clock last set " + DateTimeToText(set.at, settings) + ", it was " +
           HowFarOff(set.offsetDays);
}

} // namespace quorvel
