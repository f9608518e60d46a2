#include "platform/win32/TimeZoneBias.h"

namespace quorvel {
namespace {

constexpr std::int64_t kMinutesPerDay = 24 * 60;

} // namespace

std::optional<int> OffsetMinutesFromTimeZoneRecord(std::uint32_t periodId,
                                                   const TTimeZoneRecord& zone) {
    // Wide enough that two biases of any value add without overflow.
    std::int64_t bias = zone.Bias;
    switch (periodId) {
    case kTimeZoneIdUnknown:
        break;
    case kTimeZoneIdStandard:
        // A month of 0 means the zone never changes into standard time, and
        // the record's StandardBias is then not meant to apply.
        if (zone.StandardDateMonth != 0) {
            bias += zone.StandardBias;
        }
        break;
    case kTimeZoneIdDaylight:
        if (zone.DaylightDateMonth != 0) {
            bias += zone.DaylightBias;
        }
        break;
    default:
        return std::nullopt;
    }
    if (bias <= -kMinutesPerDay || bias >= kMinutesPerDay) {
        return std::nullopt;
    }
    return static_cast<int>(-bias);
}

} // namespace quorvel
