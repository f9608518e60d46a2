#include "platform/win32/WindowsTimeZone.h"

#include "platform/win32/TimeZoneBias.h"

#include <windows.h>

namespace quorvel {

static_assert(kTimeZoneIdUnknown == TIME_ZONE_ID_UNKNOWN);
static_assert(kTimeZoneIdStandard == TIME_ZONE_ID_STANDARD);
static_assert(kTimeZoneIdDaylight == TIME_ZONE_ID_DAYLIGHT);
static_assert(kTimeZoneIdInvalid == TIME_ZONE_ID_INVALID);

std::optional<int> TWindowsTimeZone::CurrentOffsetMinutes() {
    TIME_ZONE_INFORMATION info{};
    const DWORD period = ::GetTimeZoneInformation(&info);
    TTimeZoneRecord zone;
    zone.Bias = info.Bias;
    zone.StandardBias = info.StandardBias;
    zone.DaylightBias = info.DaylightBias;
    zone.StandardDateMonth = info.StandardDate.wMonth;
    zone.DaylightDateMonth = info.DaylightDate.wMonth;
    return OffsetMinutesFromTimeZoneRecord(period, zone);
}

} // namespace quorvel
