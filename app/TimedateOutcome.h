#pragma once

#include "platform/ClockKeeping.h"
#include "platform/ClockSetter.h"

namespace quorvel {

// Who sent an error: the time service itself, or the message bus on its
// behalf. The bus tells a caller that the service went away with the same
// name and words as the service uses to pass on that polkit went away
// while it decided: only the sender tells the two apart.
enum class TRepliedBy { Service, MessageBus };

// What an answer of the time service means, from its error's name and
// message both (empty name: success); the service's words go with it.
TClockSetOutcome TimedateOutcome(const TSystemWords& answer, TRepliedBy repliedBy);

// The same for a request to switch its automatic synchronisation on or off.
TKeepingOutcome TimedateKeepingOutcome(const TSystemWords& answer, TRepliedBy repliedBy,
                                       TKeepingRequest::TAction action);

} // namespace quorvel
