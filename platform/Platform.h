#pragma once

#include "platform/ClockSetter.h"
#include "platform/DateTimeFormatSettings.h"
#include "platform/LocalClock.h"
#include "platform/ProcessorTimes.h"
#include "platform/Resolver.h"
#include "platform/Shell.h"
#include "platform/TickCount.h"
#include "platform/TimeZone.h"

#include <memory>

namespace quorvel {

// Everything the program asks of the operating system, in one place, so that
// tests can hand the logic fixed readings.
struct TPlatform {
    IProcessorTimes& processorTimes;
    ITickCount& tickCount;
    ILocalClock& localClock;
    IDateTimeFormatSource& dateTimeFormat;
    IShell& shell;
    ITimeZone& timeZone;
    IResolver& resolver;
    IClockSetter& clockSetter;
};

// The machine's own backends; the one place that picks them.
class TSystemPlatform {
public:
    TSystemPlatform();
    ~TSystemPlatform();
    TSystemPlatform(const TSystemPlatform&) = delete;
    TSystemPlatform& operator=(const TSystemPlatform&) = delete;

    TPlatform& Get() { return *platform_; }

private:
    struct TBackends;
    std::unique_ptr<TBackends> backends_;
    std::unique_ptr<TPlatform> platform_;
};

} // namespace quorvel
