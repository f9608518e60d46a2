/*
 * Fills a TWindowSettings from the compile-time build constants, the defaults the window runs
 * with. NTS hosts are copied only when NTS is built in, and each of the six listed internet-clock
 * spans is divided by the build's divisor.
 */
#include "app/WindowSettings.h"

#include "BuildSettings.h"
#include "app/ZoneAuthenticators.h"

namespace quorvel {

TWindowSettings BuildWindowSettings() {
    TWindowSettings settings;
    settings.linkCaption = build::kLinkCaption;
    settings.makerUrl = build::kMakerUrl;
    for (int i = 0; i < kZoneCount; ++i) {
        settings.zoneHosts[static_cast<std::size_t>(i)] = build::kZoneHosts[i];
    }
    settings.ntpPort = build::kNtpPort;
    if (NtsBuiltIn()) {
        // Otherwise ntsHosts stays empty.
        settings.ntsHosts.assign(std::begin(build::kNtsHosts), std::end(build::kNtsHosts));
    }
    settings.ntsKeyExchangePort = build::kNtsKeyExchangePort;
    settings.ntsModule = QUORVEL_NTS_MODULE_FROM_PROGRAM;
    // A test build runs the internet clock's timing faster by its divisor.
    TInternetClockTiming& timing = settings.internetClockTiming;
    // Integer division: a divisor of 10 turns 1500 into 150, and any remainder is dropped.
    for (std::int64_t* spanMs :
         {&timing.regularSpacingMs, &timing.maxJitterMs, &timing.firstBackOffMs,
          &timing.requestFloorMs, &timing.syncReuseMs, &timing.carryForwardLimitMs}) {
        *spanMs /= build::kInternetClockTimeDivisor;
    }
    timing.earliestReplyTime = build::kBuiltOnDay;
    return settings;
}

} // namespace quorvel
