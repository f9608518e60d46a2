#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quorvel {

inline constexpr int kZoneCount = 7;

// What the window would otherwise have built in; the build settings give the
// defaults, and tests hand the window their own.
struct TWindowSettings {
    std::string linkCaption;
    std::string makerUrl;
    std::array<std::string, kZoneCount> zoneHosts;
    std::uint16_t ntpPort = 123;
    // The least spacing of the internet clock's queries; only test builds change it.
    std::uint64_t querySpacingMs = 64'000;
};

TWindowSettings BuildWindowSettings();

} // namespace quorvel
