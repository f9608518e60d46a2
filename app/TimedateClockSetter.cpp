#include "app/TimedateClockSetter.h"

#include "app/TimedateCall.h"
#include "app/TimedateOutcome.h"

namespace quorvel {

TClockSetOutcome TTimedateClockSetter::AdjustClock(std::int64_t offsetUs) {
    ++callsUnderWay_;
    // Relative: the service adds the offset to the clock as it finds it,
    // after however long the prompt took. Interactive: it may ask.
    const TTimedateReply reply =
        CallTimedate(QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("SetTime"),
                     {static_cast<qlonglong>(offsetUs), true, true}, true);
    --callsUnderWay_;
    return TimedateOutcome(reply.words, reply.repliedBy);
}

} // namespace quorvel
