#include "platform/posix/LocalTimeToRealtime.h"

#include "datetime/CivilDate.h"

#include <climits>
#include <cstdint>

namespace quorvel {
namespace {

// A real date is one that survives the trip to a day number and back.
bool IsCalendarDate(int year, int month, int day) {
    if (month < 1 || month > 12 || day < 1 || day > 31) {
        return false;
    }
    const TCivilDate date{year, month, day};
    return CivilFromDayNumber(DayNumberFromCivil(date)) == date;
}

bool IsCalendarDateTime(const TSystemTime& t) {
    return IsCalendarDate(t.year, t.month, t.day) && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
           t.minute <= 59 && t.second >= 0 && t.second <= 59 && t.millisecond >= 0 &&
           t.millisecond <= 999;
}

} // namespace

std::optional<timespec> LocalTimeToRealtime(const TSystemTime& localTime) {
    if (!IsCalendarDateTime(localTime) || localTime.year < INT_MIN + 1900) {
        return std::nullopt;
    }
    tm fields{};
    fields.tm_year = localTime.year - 1900;
    fields.tm_mon = localTime.month - 1;
    fields.tm_mday = localTime.day;
    fields.tm_hour = localTime.hour;
    fields.tm_min = localTime.minute;
    fields.tm_sec = localTime.second;
    fields.tm_isdst = -1; // whether summer time applies is the zone's to say
    // -1 is also the valid answer for one second before 1970 UTC; a failed
    // mktime is the one that leaves the day of the week alone.
    fields.tm_wday = -1;
    const time_t seconds = ::mktime(&fields);
    if (seconds == static_cast<time_t>(-1) && fields.tm_wday == -1) {
        return std::nullopt;
    }
    timespec instant{};
    instant.tv_sec = seconds;
    instant.tv_nsec = static_cast<long>(localTime.millisecond) * 1'000'000L;
    return instant;
}

} // namespace quorvel
