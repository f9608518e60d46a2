/*
 * Reads the real-time clock once and turns it into local calendar fields. Now keeps whole
 * milliseconds; PreciseNow adds the nanoseconds as a fraction of a day.
 */
#include "platform/posix/PosixLocalClock.h"

#include "datetime/DateTimeValue.h"

#include <time.h>

namespace quorvel {
namespace {

constexpr double kNanosecondsPerDay = 86'400'000'000'000.0;

struct TLocalReading {
    tm local{};
    long nanoseconds = 0;
};

TLocalReading ReadLocal() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Seconds and nanoseconds come from one reading, so the fields and the fraction always
    // describe the same instant.
    TLocalReading reading;
    ::localtime_r(&now.tv_sec, &reading.local);
    reading.nanoseconds = now.tv_nsec;
    return reading;
}

TDateTime FromFields(const tm& local, int millisecond) {
    // tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 becomes year 2024,
    // month 1.
    return DateTimeFromFields({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
                              local.tm_hour, local.tm_min, local.tm_sec, millisecond);
}

} // namespace

TDateTime TPosixLocalClock::Now() {
    const TLocalReading reading = ReadLocal();
    // Truncates rather than rounds: 999,999,999 ns gives millisecond 999.
    return FromFields(reading.local, static_cast<int>(reading.nanoseconds / 1'000'000));
}

TDateTime TPosixLocalClock::PreciseNow() {
    const TLocalReading reading = ReadLocal();
    // The sub-second part is counted in days, so 500,000,000 ns adds about 5.787e-6.
    return FromFields(reading.local, 0) +
           static_cast<double>(reading.nanoseconds) / kNanosecondsPerDay;
}

} // namespace quorvel
