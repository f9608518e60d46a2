/*
 * Shifts a SYSTEMTIME-shaped record by flattening it to milliseconds since the zero of the day
 * numbers, adding the rounded offset, and splitting the sum back into a date, a time of day and a
 * weekday through the civil-date helpers.
 */
#include "platform/win32/SystemTimeShift.h"

#include "datetime/CivilDate.h"
#include "datetime/TimeUnits.h"

namespace quorvel {
namespace {

constexpr int kFirstYear = 1601;
constexpr int kLastYear = 30827;
constexpr std::int64_t kUsPerMs = 1'000;
// Far beyond any year a SYSTEMTIME holds, yet far from overflowing the
// milliseconds below.
constexpr std::int64_t kLargestOffsetUs = 1'000'000 * kMsPerDay;

std::int64_t RoundedMs(std::int64_t us) {
    // Half a millisecond is added to the magnitude before truncating: 1500 us gives 2 ms, 1499 us
    // gives 1, and -1500 us gives -2.
    return us >= 0 ? (us + kUsPerMs / 2) / kUsPerMs : -((-us + kUsPerMs / 2) / kUsPerMs);
}

bool IsCalendarRecord(const TWin32SystemTime& t) {
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.hour > 23 || t.minute > 59 || t.second > 59 ||
        t.milliseconds > 999) {
        return false;
    }
    const TCivilDate date{t.year, t.month, t.day};
    // A round trip through the day number catches a day the month lacks, such as February 30: it
    // does not come back unchanged, so it is refused.
    return CivilFromDayNumber(DayNumberFromCivil(date)) == date;
}

} // namespace

std::optional<TWin32SystemTime> ShiftSystemTime(const TWin32SystemTime& from,
                                                std::int64_t offsetUs) {
    if (!IsCalendarRecord(from) || offsetUs > kLargestOffsetUs || offsetUs < -kLargestOffsetUs) {
        return std::nullopt;
    }
    const std::int64_t fromMs = DayNumberFromCivil({from.year, from.month, from.day}) * kMsPerDay +
                                from.hour * kMsPerHour + from.minute * kMsPerMinute +
                                from.second * kMsPerSecond + from.milliseconds;
    const std::int64_t toMs = fromMs + RoundedMs(offsetUs);
    // Floor division: a day before the zero of day numbers is still whole.
    std::int64_t day = toMs / kMsPerDay;
    std::int64_t msOfDay = toMs % kMsPerDay;
    // Example: a toMs of -1 gives day 0 and remainder -1, which becomes the last millisecond of
    // day -1.
    if (msOfDay < 0) {
        msOfDay += kMsPerDay;
        --day;
    }
    const TCivilDate date = CivilFromDayNumber(day);
    // The year range is checked only here, after the shift; this also keeps every value within the
    // 16-bit words below.
    if (date.year < kFirstYear || date.year > kLastYear) {
        return std::nullopt;
    }
    const auto word = [](std::int64_t value) { return static_cast<std::uint16_t>(value); };
    return TWin32SystemTime{word(date.year),
                            word(date.month),
                            word(DayOfWeekFromDayNumber(day)),
                            word(date.day),
                            word(msOfDay / kMsPerHour),
                            word(msOfDay % kMsPerHour / kMsPerMinute),
                            word(msOfDay % kMsPerMinute / kMsPerSecond),
                            word(msOfDay % kMsPerSecond)};
}

} // namespace quorvel
