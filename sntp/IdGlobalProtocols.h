#pragma once

#include "platform/TimeZone.h"
#include "sntp/AdjustLocalClock.h"

namespace quorvel {

// Local time minus UTC, in days, worked out anew at every call so that a
// change of daylight saving time is seen at once. Raises
// EIdFailedToRetreiveTimeZoneInfo when the zone cannot say.
double LocalTimeOffset(ITimeZone& zone);

} // namespace quorvel
