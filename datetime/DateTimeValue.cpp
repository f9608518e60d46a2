/*
 * Converts between the day-count date-time value and its calendar fields, passing through a whole
 * number of milliseconds.
 */
#include "datetime/DateTimeValue.h"

#include <cmath>

namespace quorvel {

TDateTime DateTimeFromFields(const TCivilDate& date, int hour, int minute, int second,
                             int millisecond) {
    const std::int64_t msOfDay =
        hour * kMsPerHour + minute * kMsPerMinute + second * kMsPerSecond + millisecond;
    return static_cast<double>(DayNumberFromCivil(date)) + MsToDays(msOfDay);
}

TDateTimeFields FieldsFromDateTime(TDateTime value) {
    const std::int64_t totalMs = DaysToMs(value);
    // Division truncates toward zero, so a value before the epoch leaves a negative remainder.
    // Borrowing a day fixes it: totalMs -1 gives days 0 and msOfDay -1, then msOfDay 86,399,999
    // and days -1, which is 23:59:59.999 of the day before.
    std::int64_t days = totalMs / kMsPerDay;
    std::int64_t msOfDay = totalMs % kMsPerDay;
    if (msOfDay < 0) {
        msOfDay += kMsPerDay;
        --days;
    }
    TDateTimeFields fields{};
    fields.date = CivilFromDayNumber(days);
    fields.dayOfWeek = DayOfWeekFromDayNumber(days);
    fields.hour = static_cast<int>(msOfDay / kMsPerHour);
    fields.minute = static_cast<int>(msOfDay % kMsPerHour / kMsPerMinute);
    fields.second = static_cast<int>(msOfDay % kMsPerMinute / kMsPerSecond);
    fields.millisecond = static_cast<int>(msOfDay % kMsPerSecond);
    return fields;
}

} // namespace quorvel
