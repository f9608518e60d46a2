#pragma once

#include "sntp/InternetClock.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

inline constexpr int kZoneCount = 7;

// What the window would otherwise have built in; the build settings give the
// defaults, and tests hand the window their own.
struct TWindowSettings {
    std::string linkCaption;
    std::string makerUrl;
    std::array<std::string, kZoneCount> zoneHosts;
    std::uint16_t ntpPort = 123;
    // Servers that offer NTS, listed after the pool zones; their NTP port is
    // what their key exchange names.
    std::vector<std::string> ntsHosts;
    std::uint16_t ntsKeyExchangePort = 4460;
    // Where NTS lies on Linux: its module's path from the program's folder.
    std::string ntsModule;
    // When the internet clock asks; only test builds shorten it.
    TInternetClockTiming internetClockTiming;
};

TWindowSettings BuildWindowSettings();

} // namespace quorvel
