#include "sntp/QueryHint.h"

#include "datetime/DateTimeText.h"
#include "net/AddressText.h"
#include "sntp/OffsetBound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvel {
namespace {

// The hint speaks in milliseconds. A bound is rounded up to the next one,
// never down, so that it never claims more than the exchange can tell; what
// lies a hair over a whole millisecond is the arithmetic's, not the bound's.
constexpr double kHintUnitSeconds = 0.001;
constexpr double kArithmeticSlackUnits = 1e-6;

std::string ServerText(const TQuerySummary& s) {
    return s.server ? s.host + " (" + BracketedAddressText(*s.server) + ")" : s.host;
}

// How far off the offset may be, in whole milliseconds, at least one.
long long BoundMs(const TNtpSample& reply) {
    const double units =
        OffsetBoundDays(reply) * static_cast<double>(kSecondsPerDay) / kHintUnitSeconds;
    return std::max(1LL, static_cast<long long>(std::ceil(units - kArithmeticSlackUnits)));
}

std::string OffsetText(const TNtpSample& reply) {
    const double seconds = reply.offsetDays * static_cast<double>(kSecondsPerDay);
    const long long boundMs = BoundMs(reply);
    char bound[32];
    std::snprintf(bound, sizeof bound, " (\u00B1 %lld.%03lld s)", boundMs / 1000, boundMs % 1000);
    // Within its bound an offset could as well be none.
    if (std::fabs(seconds) <= static_cast<double>(boundMs) * kHintUnitSeconds) {
        return std::string("local clock on time") + bound;
    }
    char text[48];
    // The offset is the server's time less ours: ahead of the server is fast.
    std::snprintf(text, sizeof text, "local clock %.3f s %s", std::fabs(seconds),
                  seconds < 0 ? "fast" : "slow");
    return text + std::string(bound);
}

std::string RoundTripText(double roundTripDays) {
    // A server whose own stamps say it held the request longer than the whole
    // exchange took makes the figure negative; no trip takes less than nothing.
    const double ms = std::max(0.0, roundTripDays * static_cast<double>(kMsPerDay));
    return "round trip " + std::to_string(std::llround(ms)) + " ms";
}

// An error's message is written for the error box, over two lines and with
// a full stop; the hint has one line that goes on after it.
std::string OneLine(const std::string& message) {
    std::string line;
    for (const char c : message) {
        if (c == '\r' || c == '\n') {
            if (!line.empty() && line.back() != ' ') {
                line += ' ';
            }
        } else {
            line += c;
        }
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '.')) {
        line.pop_back();
    }
    return line;
}

// Whether anyone on the way could have answered in the server's name.
std::string AuthenticationText(const TNtpSample& reply) {
    return reply.authenticatedBy
               ? "authenticated (NTS), certificate of " + *reply.authenticatedBy + " verified"
               : "not authenticated (plain NTP)";
}

// Refused replies are not silence: someone answered, and no one vouched
// for it; each reason is told with how many replies had it.
std::string TurnedAwayText(const TQuerySummary& s) {
    const std::size_t notAuthentic = s.rejected.Of(TReplyRejection::NotAuthentic);
    const std::size_t oversized = s.rejected.Of(TReplyRejection::Oversized);
    const std::size_t replies = notAuthentic + oversized;
    if (replies == 0) {
        return {};
    }
    std::string why = s.rejected.NotAuthenticText();
    if (oversized > 0) {
        why += (why.empty() ? "" : ", ") + std::to_string(oversized) +
               " cut: " + ReplyRejectionText(TReplyRejection::Oversized);
    }
    return std::to_string(replies) + (replies == 1 ? " reply" : " replies") + " from " +
           ServerText(s) + " failed authentication (" + why + ")";
}

std::string NoReplyText(const TQuerySummary& s) {
    // A NAK is the server's word, not a forgery: it says what it means.
    if (s.authentication && s.authentication->problem == TAuthenticationProblem::CookiesRefused) {
        return ServerText(s) + ": " + s.authentication->text;
    }
    std::string text = TurnedAwayText(s);
    if (text.empty()) {
        text = "No reply from " + ServerText(s);
    }
    return s.authentication ? text + "; " + s.authentication->text : text;
}

std::string FoundText(const TQuerySummary& s) {
    if ((s.result == TQueryResult::Usable || s.result == TQueryResult::Unusable) && !s.reply) {
        return "No reply from " + ServerText(s);
    }
    switch (s.result) {
    case TQueryResult::Usable:
        return ServerText(s) + ", stratum " + std::to_string(s.reply->stratum) + ", " +
               RoundTripText(s.reply->roundTripDays) + ", " + OffsetText(*s.reply) + ", " +
               AuthenticationText(*s.reply);
    case TQueryResult::NoReply:
        return NoReplyText(s);
    case TQueryResult::Unusable: {
        const std::string text = "No usable reply from " + ServerText(s) + ", stratum " +
                                 std::to_string(s.reply->stratum);
        const std::string why = UnusableReplyText(s.reply->unusable);
        return why.empty() ? text : text + ": " + why;
    }
    case TQueryResult::Kiss:
        if (s.kiss.code == TKissCode::Rate) {
            return ServerText(s) + " asks to be asked less often (RATE)";
        }
        if (Refuses(s.kiss.code)) {
            return ServerText(s) + " refuses to answer (" + s.kiss.text + ")";
        }
        return "No usable reply from " + ServerText(s) + ", kiss code " + s.kiss.text;
    case TQueryResult::Error:
        break;
    }
    const std::string message = OneLine(s.error);
    return message.empty() ? "Asking " + ServerText(s) + " failed" : ServerText(s) + ": " + message;
}

} // namespace

std::string QueryHintText(const TQuerySummary& summary, const TDateTimeFormatSettings& settings) {
    std::string text = FoundText(summary) + "; asked " + DateTimeToText(summary.askedAt, settings);
    if (summary.nextAt) {
        text += ", next " + DateTimeToText(*summary.nextAt, settings);
    } else {
        text += ", no more queries to this zone until the clock is switched off and on again";
    }
    return text;
}

std::string HeldBackHintText(const THeldBack& held, const TDateTimeFormatSettings& settings) {
    const std::string next = "next request at " + DateTimeToText(held.nextAt, settings);
    return held.replyHeld ? "Reply of an earlier query held; " + next : "asked too often: " + next;
}

std::string WaitingHintText(const TWaiting& waiting, const TDateTimeFormatSettings& settings) {
    const std::string at = DateTimeToText(waiting.at, settings);
    switch (waiting.what) {
    case TWaitingFor::Reply:
        return "waiting for the reply of " + waiting.host + " (asked " + at + ")";
    case TWaitingFor::StateFile:
        return "reading the state file";
    case TWaitingFor::LockedFile:
        return "the state file is locked by another program";
    case TWaitingFor::AnotherWindow:
        return "waiting for another window's request (since " + at + ")";
    case TWaitingFor::Spacing:
        return "the next request may go at " + at + ": requests to " +
               (waiting.floor.empty() ? std::string("the pool") : waiting.floor) + " are spaced";
    case TWaitingFor::DueTime:
        return "the next request may go at " + at;
    case TWaitingFor::EarlierQuery:
        return "waiting for the end of an earlier query to " + waiting.host;
    case TWaitingFor::Setting:
        break;
    }
    return "waiting for the setting of the clock under way";
}

std::string WithStateFolderLine(std::string hint, const TStateFileNote& note) {
    const auto addLine = [&hint](const std::string& line) {
        if (!hint.empty()) {
            hint += '\n';
        }
        hint += line;
    };
    if (note.whyFolderNotUsed) {
        addLine("The state folder was not used: " + *note.whyFolderNotUsed);
    }
    if (note.whyRecordLeftAlone) {
        // The folder was used: only the record in it was not replaced.
        addLine((note.whyFolderNotUsed ? "The record kept instead was read, not replaced: "
                                       : "The state folder was used, its record read, not "
                                         "replaced: ") +
                *note.whyRecordLeftAlone);
    }
    return hint;
}

} // namespace quorvel
