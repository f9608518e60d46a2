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

// Whole seconds since 1900 (an integer held in a double) and a part of a
// second in [0, 1], as the timestamp of the era they fall in, the part
// rounded to the nearest unit of 2^-32 s.
TNtpTimestamp TimestampFromParts(double wholeSeconds, double partOfSecond) {
    if (!std::isfinite(wholeSeconds)) {
        // No clock reads this; the zero timestamp beats undefined behaviour.
        return {};
    }
    double units = std::round(partOfSecond * kFractionUnitsPerSecond);
    if (units >= kFractionUnitsPerSecond) {
        // Within half a unit of the next second: that second, fraction 0.
        units -= kFractionUnitsPerSecond;
        wholeSeconds += 1;
    }
    double secondsOfEra = std::fmod(wholeSeconds, kSecondsPerEra);
    if (secondsOfEra < 0) {
        secondsOfEra += kSecondsPerEra;
    }
    return {static_cast<std::uint32_t>(secondsOfEra), static_cast<std::uint32_t>(units)};
}

// The zone's offset as whole seconds: it is whole minutes, so nothing is lost,
// and integer seconds keep the conversions free of rounding.
std::int64_t OffsetSeconds(ITimeZone& zone) {
    return std::llround(LocalTimeOffset(zone) * static_cast<double>(kSecondsPerDay));
}

} // namespace

std::int64_t NtpSecondsSince1900(std::uint32_t secondsWord) {
    // RFC 4330 section 3: top bit clear means era 1 (from 2036-02-07 06:28:16 UTC), set means era
    // 0.
    const std::int64_t era = (secondsWord & kEraZeroBit) != 0 ? 0 : 1;
    return era * static_cast<std::int64_t>(kSecondsPerEra) + secondsWord;
}

TNtpTimestamp NtpTimestampFromSeconds(double secondsSince1900) {
    // Floor rather than truncation: the same for every time since 1900, and
    // a time before it still gets a fraction in 0..1 and a seconds word of
    // its own era instead of a negative number cast to unsigned.
    const double wholeSeconds = std::floor(secondsSince1900);
    return TimestampFromParts(wholeSeconds, secondsSince1900 - wholeSeconds);
}

// A date-time value of today has about half a microsecond to spare, and a
// count of seconds since 1900 in one double about as much again: the whole
// days and the time of day are therefore taken apart first, and only the
// part of a second is ever a fraction.
TNtpTimestamp EncodeNtpTimestamp(TDateTime localValue, ITimeZone& zone) {
    const std::int64_t offsetSeconds = OffsetSeconds(zone);
    const double days = std::floor(localValue);
    const double secondsOfDay = (localValue - days) * static_cast<double>(kSecondsPerDay);
    const double wholeSecondsOfDay = std::floor(secondsOfDay);
    const double wholeSeconds = (days - kNtpEpochDays) * static_cast<double>(kSecondsPerDay) -
                                static_cast<double>(offsetSeconds) + wholeSecondsOfDay;
    return TimestampFromParts(wholeSeconds, secondsOfDay - wholeSecondsOfDay);
}

TDateTime DecodeNtpTimestamp(TNtpTimestamp timestamp, ITimeZone& zone) {
    const std::int64_t localSeconds = NtpSecondsSince1900(timestamp.seconds) + OffsetSeconds(zone);
    std::int64_t days = localSeconds / kSecondsPerDay;
    std::int64_t wholeSecondsOfDay = localSeconds % kSecondsPerDay;
    if (wholeSecondsOfDay < 0) {
        wholeSecondsOfDay += kSecondsPerDay;
        --days;
    }
    // Seconds of the day and 32 bits of fraction fit a double's 53 bits
    // exactly; the one rounding is that of the date-time value itself.
    const double secondsOfDay = static_cast<double>(wholeSecondsOfDay) +
                                static_cast<double>(timestamp.fraction) / kFractionUnitsPerSecond;
    return static_cast<double>(days) + kNtpEpochDays +
           secondsOfDay / static_cast<double>(kSecondsPerDay);
}

} // namespace quorvel
