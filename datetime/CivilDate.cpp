#include "datetime/CivilDate.h"

namespace quorvel {
namespace {

// Proleptic Gregorian day arithmetic on a calendar whose year starts in
// March, so the leap day is the last day of the year and needs no special case.
constexpr std::int64_t kDaysPer400Years = 146'097;
constexpr std::int64_t kUnixDayOfDateZero = -25'569; // 1899-12-30 relative to 1970-01-01

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

std::int64_t UnixDayFromCivil(std::int64_t y, int m, int d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = FloorDiv(y, 400);
    const std::int64_t yearOfEra = y - era * 400;
    const std::int64_t dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * kDaysPer400Years + dayOfEra - 719'468;
}

} // namespace

std::int64_t DayNumberFromCivil(const TCivilDate& date) {
    return UnixDayFromCivil(date.year, date.month, date.day) - kUnixDayOfDateZero;
}

TCivilDate CivilFromDayNumber(std::int64_t dayNumber) {
    const std::int64_t z = dayNumber + kUnixDayOfDateZero + 719'468;
    const std::int64_t era = FloorDiv(z, kDaysPer400Years);
    const std::int64_t dayOfEra = z - era * kDaysPer400Years;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {static_cast<int>(year), month, day};
}

int DayOfWeekFromDayNumber(std::int64_t dayNumber) {
    // 30 December 1899 was a Saturday.
    const std::int64_t fromSunday = dayNumber + 6;
    return static_cast<int>(fromSunday - 7 * FloorDiv(fromSunday, 7));
}

} // namespace quorvel
