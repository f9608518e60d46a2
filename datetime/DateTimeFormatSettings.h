#pragma once

#include <array>
#include <string>

namespace quorvel {

// What the date-time text takes from the user's regional settings. Texts are UTF-8.
struct TDateTimeFormatSettings {
    // A date picture: d, dd, ddd (day name), dddd, M, MM, MMM (month name),
    // MMMM, y, yy, yyyy; g (era) is left out; text in single quotes and any
    // other character stand as they are.
    std::string shortDateFormat = "M/d/yyyy";
    std::string timeSeparator = ":";
    bool leadingZeroInHours = true;
    bool twelveHourClock = false;
    std::string amString = "AM";
    std::string pmString = "PM";
    bool markerBeforeTime = false;
    // The names a picture may ask for; days from Sunday.
    std::array<std::string, 12> shortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> longMonthNames{"January",   "February", "March",    "April",
                                               "May",       "June",     "July",     "August",
                                               "September", "October",  "November", "December"};
    std::array<std::string, 7> shortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> longDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    // A time picture, where the system gives the user's own: h, hh (12-hour
    // clock), H, HH (24-hour), m, mm, s, ss, t (the marker's first letter),
    // tt (the marker); text in single quotes and any other character stand
    // as they are. Empty: the hour, the separator, the minutes, the separator,
    // the seconds and the marker, as the fields above say.
    std::string longTimeFormat{};

    friend bool operator==(const TDateTimeFormatSettings&,
                           const TDateTimeFormatSettings&) = default;
};

} // namespace quorvel
