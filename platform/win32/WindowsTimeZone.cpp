#include "platform/win32/WindowsTimeZone.h"

#include "datetime/TimeUnits.h"
#include "platform/win32/TimeZoneBias.h"

#include <windows.h>

#include <limits>

namespace quorvel {

static_assert(kTimeZoneIdUnknown == TIME_ZONE_ID_UNKNOWN);
static_assert(kTimeZoneIdStandard == TIME_ZONE_ID_STANDARD);
static_assert(kTimeZoneIdDaylight == TIME_ZONE_ID_DAYLIGHT);
static_assert(kTimeZoneIdInvalid == TIME_ZONE_ID_INVALID);

namespace {

// 1 January 1601, where file times begin, as milliseconds since 30 December 1899.
constexpr std::int64_t kFileTimeEpochMs = -109'205 * kMsPerDay;
constexpr std::int64_t kFileTimeUnitsPerMs = 10'000; // 100 ns each

std::int64_t FileTimeUnits(const FILETIME& time) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(time.dwHighDateTime) << 32 |
                                     time.dwLowDateTime);
}

} // namespace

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

std::optional<int> TWindowsTimeZone::OffsetMinutesAt(std::int64_t utcMs) {
    // A file time is 63 bits of 100-ns units; beyond that there is no record to convert.
    if (utcMs < kFileTimeEpochMs ||
        utcMs - kFileTimeEpochMs > std::numeric_limits<std::int64_t>::max() / kFileTimeUnitsPerMs) {
        return std::nullopt;
    }
    const auto units = static_cast<std::uint64_t>(utcMs - kFileTimeEpochMs) *
                       static_cast<std::uint64_t>(kFileTimeUnitsPerMs);
    FILETIME utcTime{static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    FILETIME localTime{};
    // The zone's rule for that instant's year decides, as it does for what
    // Windows itself shows of a file's time.
    if (!::FileTimeToSystemTime(&utcTime, &utc) ||
        !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
        !::SystemTimeToFileTime(&local, &localTime)) {
        return std::nullopt;
    }
    const std::int64_t differenceMs =
        (FileTimeUnits(localTime) - FileTimeUnits(utcTime)) / kFileTimeUnitsPerMs;
    return static_cast<int>(differenceMs / kMsPerMinute);
}

} // namespace quorvel
