#include "sntp/NtpTimestamp.h"

#include "sntp/IdGlobalProtocols.h"

#include <cmath>

namespace quorvel {
namespace {

constexpr double kSecondsPerEra = 4'294'967'296.0; // 2^32
constexpr double kFractionUnitsPerSecond = 4'294'967'296.0;
constexpr std::uint32_t kEraZeroBit = 0x8000'0000;
// 1 January 1900, the NTP epoch, as a date-time value.
constexpr TDateTime kNtpEpochDays = 2.0;

} // namespace

std::int64_t NtpSecondsSince1900(std::uint32_t secondsWord) {
    // RFC 4330 section 3: top bit clear means era 1 (from 2036-02-07 06:28:16 UTC), set means era
    // 0.
    const std::int64_t era = (secondsWord & kEraZeroBit) != 0 ? 0 : 1;
    return era * static_cast<std::int64_t>(kSecondsPerEra) + secondsWord;
}

TNtpTimestamp NtpTimestampFromSeconds(double secondsSince1900) {
    if (!std::isfinite(secondsSince1900)) {
        // No clock reads this; the zero timestamp beats undefined behaviour.
        return {};
    }
    // Floor rather than truncation: the same for every time since 1900, and
    // a time before it still gets a fraction in 0..1 and a seconds word of
    // its own era instead of a negative number cast to unsigned.
    const double wholeSeconds = std::floor(secondsSince1900);
    double secondsOfEra = std::fmod(wholeSeconds, kSecondsPerEra);
    if (secondsOfEra < 0) {
        secondsOfEra += kSecondsPerEra;
    }
    const double fractionOfSecond = secondsSince1900 - wholeSeconds;
    return {static_cast<std::uint32_t>(secondsOfEra),
            static_cast<std::uint32_t>(fractionOfSecond * kFractionUnitsPerSecond)};
}

TNtpTimestamp EncodeNtpTimestamp(TDateTime localValue, ITimeZone& zone) {
    const double offsetDays = LocalTimeOffset(zone);
    return NtpTimestampFromSeconds((localValue - offsetDays - kNtpEpochDays) *
                                   static_cast<double>(kSecondsPerDay));
}

TDateTime DecodeNtpTimestamp(TNtpTimestamp timestamp, ITimeZone& zone) {
    const std::uint64_t milliseconds =
        (static_cast<std::uint64_t>(timestamp.fraction) * kMsPerSecond) >> 32;
    const double offsetDays = LocalTimeOffset(zone);
    const double seconds = static_cast<double>(NtpSecondsSince1900(timestamp.seconds)) +
                           static_cast<double>(milliseconds) / static_cast<double>(kMsPerSecond);
    return seconds / static_cast<double>(kSecondsPerDay) + offsetDays + kNtpEpochDays;
}

} // namespace quorvel
