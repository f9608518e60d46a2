#pragma once

#include "platform/Platform.h"

namespace quorvel {

// Each system's set of backends names its members alike: the seam's view of
// either is made here, so that a new backend is wired in one place.
template <class TBackendSet> TPlatform PlatformOfBackends(TBackendSet& backends) {
    return TPlatform{
        backends.processorTimes,  backends.tickCount,       backends.localClock,
        backends.dateTimeFormat,  backends.shell,           backends.timeZone,
        backends.resolver,        backends.clockSetter,     backends.clockKeeping,
        backends.settingMark,     backends.datagramSocket,  backends.monotonicClock,
        backends.systemClockSync, backends.stateFile,       backends.historyFile,
        backends.bootIdentity,    backends.streamConnector,
    };
}

} // namespace quorvel
