#pragma once

#include <cstdint>
#include <optional>

namespace quorvel {

// The part of Windows' TIME_ZONE_INFORMATION that the offset depends on, in
// our own type so the rules can be checked on every platform. Biases are
// minutes with UTC = local time + bias.
struct TTimeZoneRecord {
    std::int32_t Bias = 0;
    std::int32_t StandardBias = 0;
    std::int32_t DaylightBias = 0;
    std::uint16_t StandardDateMonth = 0; // StandardDate.wMonth; 0: no change into standard time
    std::uint16_t DaylightDateMonth = 0; // DaylightDate.wMonth; 0: no change into daylight time
};

// What GetTimeZoneInformation returns: which period is in effect.
inline constexpr std::uint32_t kTimeZoneIdUnknown = 0;
inline constexpr std::uint32_t kTimeZoneIdStandard = 1;
inline constexpr std::uint32_t kTimeZoneIdDaylight = 2;
inline constexpr std::uint32_t kTimeZoneIdInvalid = 0xFFFF'FFFF;

// Local time minus UTC in minutes, or empty for a failed query, a period id
// we do not know, or a bias that is no offset a clock can have.
std::optional<int> OffsetMinutesFromTimeZoneRecord(std::uint32_t periodId,
                                                   const TTimeZoneRecord& zone);

} // namespace quorvel
