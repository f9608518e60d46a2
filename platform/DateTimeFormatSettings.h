#pragma once

#include <string>

namespace quorvel {

// What the date-time text takes from the user's regional settings. Texts are UTF-8.
struct TDateTimeFormatSettings {
    // A date picture: d, dd, M, MM, yy, yyyy; text in single quotes and any
    // other character stand as they are.
    std::string shortDateFormat = "M/d/yyyy";
    std::string timeSeparator = ":";
    bool leadingZeroInHours = true;
    bool twelveHourClock = false;
    std::string amString = "AM";
    std::string pmString = "PM";
    bool markerBeforeTime = false;

    friend bool operator==(const TDateTimeFormatSettings&,
                           const TDateTimeFormatSettings&) = default;
};

class IDateTimeFormatSource {
public:
    virtual ~IDateTimeFormatSource() = default;
    // Read anew on every call, so a caller that re-reads after a change
    // announcement gets the new settings.
    virtual TDateTimeFormatSettings Read() = 0;
};

} // namespace quorvel
