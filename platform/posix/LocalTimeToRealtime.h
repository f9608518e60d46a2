#pragma once

#include "platform/ClockSetter.h"

#include <time.h>

#include <optional>

namespace quorvel {

// The instant on CLOCK_REALTIME at which the local wall clock of the current
// time zone reads this record, as mktime finds it. Empty for a record that is
// no calendar date-time (mktime would quietly carry 31 February into March,
// and the clock would read something else than what was asked) or that the
// system's time cannot hold. The day of the week is not consulted.
std::optional<timespec> LocalTimeToRealtime(const TSystemTime& localTime);

} // namespace quorvel
