#pragma once

#include "platform/ClockSetter.h"

namespace quorvel {

// What an answer of the time service means, from its error's name and
// message both (empty name: success); the service's words go with it.
TClockSetOutcome TimedateOutcome(const TSystemWords& answer);

} // namespace quorvel
