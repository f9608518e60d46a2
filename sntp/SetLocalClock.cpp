#include "sntp/SetLocalClock.h"

#include "datetime/DateTimeValue.h"

#include <cmath>

namespace quorvel {
namespace {

// Beyond this the millisecond count no longer fits the integers the calendar
// arithmetic runs on; no clock accepts such a date anyway.
constexpr double kLargestDays = 1e11;

} // namespace

bool SetLocalClock(TDateTime value, IClockSetter& setter) {
    if (!std::isfinite(value) || std::fabs(value) > kLargestDays) {
        return false;
    }
    const TDateTimeFields fields = FieldsFromDateTime(value);
    const TSystemTime record{fields.date.year, fields.date.month, fields.dayOfWeek,
                             fields.date.day,  fields.hour,       fields.minute,
                             fields.second,    fields.millisecond};
    return setter.SetLocalClock(record);
}

} // namespace quorvel
