#pragma once

#include "datetime/TimeUnits.h"
#include "platform/TimeZone.h"

#include <cstdint>

namespace quorvel {

// Seconds since an NTP era began, and the part of a second in units of 2^-32 s.
struct TNtpTimestamp {
    std::uint32_t seconds = 0;
    std::uint32_t fraction = 0;
    friend bool operator==(const TNtpTimestamp&, const TNtpTimestamp&) = default;
};

// A local date-time value as an NTP timestamp, at the full precision of the
// value, to the nearest unit. Raises EIdFailedToRetreiveTimeZoneInfo when the
// zone cannot say.
TNtpTimestamp EncodeNtpTimestamp(TDateTime localValue, ITimeZone& zone);

// An NTP timestamp as a local date-time value, the nearest one there is:
// decoding what was encoded gives the value back. Raises
// EIdFailedToRetreiveTimeZoneInfo when the zone cannot say.
TDateTime DecodeNtpTimestamp(TNtpTimestamp timestamp, ITimeZone& zone);

// Seconds since 1 January 1900 00:00:00 UTC, with their fraction, as the
// timestamp of the era they fall in, to the nearest unit.
TNtpTimestamp NtpTimestampFromSeconds(double secondsSince1900);

// Seconds since 1 January 1900 00:00:00 UTC for a seconds word on the wire.
std::int64_t NtpSecondsSince1900(std::uint32_t secondsWord);

} // namespace quorvel
