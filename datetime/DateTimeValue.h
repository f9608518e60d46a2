#pragma once

#include "datetime/CivilDate.h"
#include "datetime/TimeUnits.h"

#include <cstdint>

namespace quorvel {

// A date-time value split at the millisecond: what a readout shows or a clock is set to.
struct TDateTimeFields {
    TCivilDate date;
    int dayOfWeek; // 0 = Sunday
    int hour;
    int minute;
    int second;
    int millisecond;
};

TDateTime DateTimeFromFields(const TCivilDate& date, int hour, int minute, int second,
                             int millisecond);

// Rounds to the nearest millisecond first, so a value less than half a
// millisecond before midnight is midnight of the next day.
TDateTimeFields FieldsFromDateTime(TDateTime value);

} // namespace quorvel
