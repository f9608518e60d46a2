#include "app/WindowSettings.h"

#include "BuildSettings.h"

namespace quorvel {

TWindowSettings BuildWindowSettings() {
    TWindowSettings settings;
    settings.linkCaption = build::kLinkCaption;
    settings.makerUrl = build::kMakerUrl;
    for (int i = 0; i < kZoneCount; ++i) {
        settings.zoneHosts[static_cast<std::size_t>(i)] = build::kZoneHosts[i];
    }
    settings.ntpPort = build::kNtpPort;
    settings.querySpacingMs = build::kQuerySpacingSeconds * 1000ULL;
    return settings;
}

} // namespace quorvel
