#pragma once

#include "platform/Platform.h"
#include "tests/support/FakeSettingMark.h"
#include "tests/support/Fakes.h"
#include "tests/support/SystemSockets.h"

namespace quorvel::test {

// Fixed readings for the window's logic; each can be changed between
// refreshes. Its sockets are the system's, so that the window's queries
// reach a fake server on loopback. Time moves only as the test moves it:
// Advance() moves the tick count, which carries the internet clock, and the
// monotonic clock of a query's waits together. A receive still waits on its
// socket in real time, for as long as the query's timeout at most.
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
    TRecordingClockKeeping clockKeeping;
    TFakeSettingMark settingMark;
    TFakeMonotonicClock monotonicClock;
    TFakeSystemClockSync systemClockSync;
    TFakeStateFile stateFile;
    TFakeStateFile historyFile;
    TFixedBootIdentity bootIdentity;

    TPlatform platform{processorTimes,
                       tickCount,
                       localClock,
                       dateTimeFormat,
                       shell,
                       timeZone,
                       resolver,
                       clockSetter,
                       clockKeeping,
                       settingMark,
                       SystemDatagramSocket(),
                       monotonicClock,
                       systemClockSync,
                       stateFile,
                       historyFile,
                       bootIdentity,
                       SystemStreamConnector()};

    void Advance(std::uint64_t ms) {
        tickCount.ms += ms;
        monotonicClock.Advance(static_cast<std::int64_t>(ms));
    }
};

} // namespace quorvel::test
