#include "sntp/IdGlobalProtocols.h"

#include "datetime/TimeUnits.h"
#include "net/IdException.h"

namespace quorvel {
namespace {

constexpr int kMinutesPerHour = 60;
constexpr int kMinutesPerDay = 24 * kMinutesPerHour;

} // namespace

double LocalTimeOffset(ITimeZone& zone) {
    const std::optional<int> offsetMinutes = zone.CurrentOffsetMinutes();
    // An offset of a day or more is no time of day, so no zone can have it.
    if (!offsetMinutes || *offsetMinutes <= -kMinutesPerDay || *offsetMinutes >= kMinutesPerDay) {
        throw EIdFailedToRetreiveTimeZoneInfo();
    }
    // Built from whole hours and minutes, as a time of day, so that the
    // offset is the same double the clock's own time-of-day arithmetic gives.
    const int magnitude = *offsetMinutes < 0 ? -*offsetMinutes : *offsetMinutes;
    const std::int64_t magnitudeMs =
        (magnitude / kMinutesPerHour) * kMsPerHour + (magnitude % kMinutesPerHour) * kMsPerMinute;
    const double fractionOfDay = MsToDays(magnitudeMs);
    return *offsetMinutes < 0 ? -fractionOfDay : fractionOfDay;
}

} // namespace quorvel
