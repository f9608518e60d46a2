#pragma once

#include "platform/Platform.h"
#include "tests/support/Fakes.h"
#include "tests/support/SystemSockets.h"

namespace quorvel::test {

// Fixed readings for the window's logic; each can be changed between
// refreshes. Its sockets are the system's, so that the window's queries
// reach a fake server on loopback, and its waits run on the steady clock.
struct TFakePlatform {
    TFakeProcessorTimes processorTimes;
    TFakeTickCount tickCount;
    TFixedLocalClock localClock;
    TFakeDateTimeFormat dateTimeFormat;
    TRecordingShell shell;
    TFixedTimeZone timeZone{0};
    // Every zone host of the tests' window settings is a name only this resolver knows.
    TFakeResolver resolver;
    TRecordingClockSetter clockSetter;
    TSteadyMonotonicClock monotonicClock;
    TFakeStateFile stateFile;

    TPlatform platform{processorTimes, tickCount,   localClock,
                       dateTimeFormat, shell,       timeZone,
                       resolver,       clockSetter, SystemDatagramSocket(),
                       monotonicClock, stateFile};
};

} // namespace quorvel::test
