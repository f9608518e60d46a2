#include "app/SystemPlatform.h"

#include "app/DesktopShell.h"
#include "app/PlatformOfBackends.h"
#include "app/TimedateClockKeeping.h"
#include "app/TimedateClockSetter.h"
#include "app/TimedateClockSync.h"
#include "platform/posix/BootTimeTickCount.h"
#include "platform/posix/ClockRight.h"
#include "platform/posix/ClockSetterByRight.h"
#include "platform/posix/GetAddrInfoResolver.h"
#include "platform/posix/KernelClockSync.h"
#include "platform/posix/LangInfoFormatSource.h"
#include "platform/posix/PosixClockSetter.h"
#include "platform/posix/PosixDatagramSocket.h"
#include "platform/posix/PosixLocalClock.h"
#include "platform/posix/PosixSettingMark.h"
#include "platform/posix/PosixStateFile.h"
#include "platform/posix/PosixStreamConnector.h"
#include "platform/posix/PosixTimeZone.h"
#include "platform/posix/ProcBootIdentity.h"
#include "platform/posix/ProcStatProcessorTimes.h"

namespace quorvel {
struct TSystemPlatform::TBackends {
    TProcStatProcessorTimes processorTimes;
    TBootTimeTickCount tickCount;
    TPosixLocalClock localClock;
    TLangInfoFormatSource dateTimeFormat;
    TDesktopShell shell;
    TPosixTimeZone timeZone;
    TGetAddrInfoResolver resolver;
    TPosixClockSetter directClockSetter;
    TTimedateClockSetter timedateClockSetter;
    // With the right the clock is set as root would set it; without, the
    // system's time service is asked, and through it the user.
    TClockSetterByRight clockSetter{directClockSetter, timedateClockSetter, HoldsClockRight};
    TPosixSettingMark settingMark;
    TPosixDatagramSocket datagramSocket;
    TSteadyMonotonicClock monotonicClock;
    TKernelClockSync kernelClockSync;
    // The time service's word on its synchronisation, where it is there: a
    // clock it is about to synchronise takes no manual setting either.
    TTimedateClockSync systemClockSync{kernelClockSync};
    // The same service keeps the clock synchronised, and says whether it can.
    TTimedateClockKeeping clockKeeping{[this] { return systemClockSync.LastHeard(); }};
    TPosixStateFile stateFile{"internet-clock"};
    TPosixStateFile historyFile{"history"};
    TProcBootIdentity bootIdentity;
    TPosixStreamConnector streamConnector;
};

TSystemPlatform::TSystemPlatform()
    : backends_(std::make_unique<TBackends>()),
      platform_(std::make_unique<TPlatform>(PlatformOfBackends(*backends_))) {}

TSystemPlatform::~TSystemPlatform() = default;

} // namespace quorvel
