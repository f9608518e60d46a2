#include "app/TimedateClockKeeping.h"

#include "app/TimedateCall.h"
#include "app/TimedateOutcome.h"
#include "sntp/KeepingReport.h"

#include <QDBusArgument>

#include <utility>

namespace quorvel {

TTimedateClockKeeping::TTimedateClockKeeping(
    std::function<std::optional<TTimedateSyncProperties>()> lastHeard)
    : lastHeard_(std::move(lastHeard)) {}

TKeepingOutcome TTimedateClockKeeping::Apply(const TKeepingRequest& request) {
    const bool on = request.action == TKeepingRequest::TAction::Keep;
    // Asked afresh, not taken from what was last heard: the service may
    // have come or gone, and this read asks the service manager too, which
    // gives the same answer a switch would get where the manager is missing
    // or mute, without a prompt first.
    const TTimedateReply read =
        CallTimedate(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"),
                     {QStringLiteral("org.freedesktop.timedate1")}, false);
    if (!read.words.name.empty()) {
        return TimedateKeepingOutcome(read.words, read.repliedBy, request.action);
    }
    const std::optional<TTimedateSyncProperties> before =
        TimedatePropertiesFrom(qdbus_cast<QVariantMap>(read.message.arguments().value(0)));
    if (before && !before->canNtp) {
        // No unit to switch: nothing can keep the clock, nor be stopped.
        return {on ? TKeepingResult::NoTimeServiceInstalled : TKeepingResult::AlreadySo,
                {},
                std::nullopt};
    }
    // Asked even where NTP already reads as asked: it tells only whether a
    // unit runs, and the switch also enables or disables it for the boots
    // to come (one left enabled by a start that failed, say).
    ++callsUnderWay_;
    const TTimedateReply reply = CallTimedate(QStringLiteral("org.freedesktop.timedate1"),
                                              QStringLiteral("SetNTP"), {on, true}, true);
    --callsUnderWay_;
    TKeepingOutcome outcome = TimedateKeepingOutcome(reply.words, reply.repliedBy, request.action);
    if (outcome.result == TKeepingResult::Done && before && before->ntp == on) {
        outcome.result = TKeepingResult::AlreadySo;
    }
    return outcome;
}

TKeepingOffer TTimedateClockKeeping::Offer() {
    if (const std::optional<TTimedateSyncProperties> heard = lastHeard_();
        heard && !heard->canNtp) {
        return {.offered = false, .whyNot = NoTimeServiceInstalledText(), .switchOnly = true};
    }
    return {.offered = true, .whyNot = {}, .switchOnly = true};
}

} // namespace quorvel
