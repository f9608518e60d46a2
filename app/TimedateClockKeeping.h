#pragma once

#include "app/TimedateProperties.h"
#include "platform/ClockKeeping.h"

#include <atomic>
#include <functional>
#include <optional>

namespace quorvel {

// Switches the system's automatic time synchronisation on or off through
// its time service (org.freedesktop.timedate1's SetNTP), letting it ask the
// user for the right (polkit), as the desktop's own settings panels do. The
// service enables and starts the first time service unit it knows of
// (chrony, systemd-timesyncd), or disables and stops them; which servers
// they use is their own configuration. Each request has connections of its
// own and waits as long as the service waits for the user, and a margin.
class TTimedateClockKeeping final : public IClockKeeping {
public:
    // lastHeard: what the service last said of itself, without asking.
    explicit TTimedateClockKeeping(
        std::function<std::optional<TTimedateSyncProperties>()> lastHeard);

    TKeepingOutcome Apply(const TKeepingRequest& request) override;
    TKeepingOffer Offer() override;
    bool AwaitingPermission() const override { return callsUnderWay_.load() > 0; }

private:
    std::function<std::optional<TTimedateSyncProperties>()> lastHeard_;
    std::atomic<int> callsUnderWay_{0};
};

} // namespace quorvel
