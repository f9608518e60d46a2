#pragma once

namespace quorvel {

// The calendar record the operating system sets its local clock from.
struct TSystemTime {
    int year;
    int month;     // 1-12
    int dayOfWeek; // 0-6, 0 = Sunday
    int day;       // 1-31
    int hour;
    int minute;
    int second;
    int millisecond;
    friend bool operator==(const TSystemTime&, const TSystemTime&) = default;
};

class IClockSetter {
public:
    virtual ~IClockSetter() = default;
    // Sets the local wall clock with the rights the program already has; it never
    // asks for more. True exactly when the clock was set. Failures are never
    // reported in words: a user without the right simply sees nothing happen.
    virtual bool SetLocalClock(const TSystemTime& localTime) = 0;
};

} // namespace quorvel
