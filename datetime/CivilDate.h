#pragma once

#include <cstdint>

namespace quorvel {

struct TCivilDate {
    int year;
    int month; // 1-12
    int day;   // 1-31
    friend bool operator==(const TCivilDate&, const TCivilDate&) = default;
};

// Day numbers count from 30 December 1899, the zero of date-time values.
std::int64_t DayNumberFromCivil(const TCivilDate& date);
TCivilDate CivilFromDayNumber(std::int64_t dayNumber);
// 0 = Sunday.
int DayOfWeekFromDayNumber(std::int64_t dayNumber);

} // namespace quorvel
