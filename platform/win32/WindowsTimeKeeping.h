#pragma once

#include "platform/ClockKeeping.h"
#include "platform/win32/ElevationCalls.h"
#include "platform/win32/WindowsTimeCalls.h"

#include <atomic>
#include <string>
#include <vector>

namespace quorvel {

// Keeps the clock synchronised through Windows Time: what needs the
// administrator's rights happens in the elevated keeping step
// (WindowsTimeKeepingStep.h), which the system asks the user for; what can
// be known without them is checked first, so that no prompt is shown for a
// step that would refuse.
class TWindowsTimeKeeping final : public IClockKeeping {
public:
    // ntsHosts: the servers that speak only NTS, which Windows Time cannot
    // authenticate. readCalls needs only its reading calls.
    TWindowsTimeKeeping(TElevationCalls elevation, TWindowsTimeCalls readCalls,
                        std::vector<std::string> ntsHosts);

    TKeepingOutcome Apply(const TKeepingRequest& request) override;
    TKeepingOffer Offer() override { return {true, {}}; }
    bool AwaitingPermission() const override { return stepsUnderWay_.load() > 0; }

private:
    TKeepingOutcome RunStep(const TKeepingRequest& request);

    TElevationCalls elevation_;
    TWindowsTimeCalls readCalls_;
    std::vector<std::string> ntsHosts_;
    std::atomic<int> stepsUnderWay_{0};
};

} // namespace quorvel
