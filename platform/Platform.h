#pragma once

#include "platform/BootIdentity.h"
#include "platform/ClockKeeping.h"
#include "platform/ClockSetter.h"
#include "platform/DatagramSocket.h"
#include "platform/DateTimeFormatSource.h"
#include "platform/LocalClock.h"
#include "platform/MonotonicClock.h"
#include "platform/ProcessorTimes.h"
#include "platform/Resolver.h"
#include "platform/SettingMark.h"
#include "platform/Shell.h"
#include "platform/StateFile.h"
#include "platform/StreamConnector.h"
#include "platform/SystemClockSync.h"
#include "platform/TickCount.h"
#include "platform/TimeZone.h"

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
    IClockKeeping& clockKeeping;
    ISettingMark& settingMark;
    IDatagramSocket& datagramSocket;
    IMonotonicClock& monotonicClock;
    ISystemClockSync& systemClockSync;
    IStateFile& stateFile;
    // The measurements and steps of the clock, kept as the state file is.
    IStateFile& historyFile;
    IBootIdentity& bootIdentity;
    IStreamConnector& streamConnector;
};

} // namespace quorvel
