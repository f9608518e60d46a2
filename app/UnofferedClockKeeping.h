#pragma once

#include "platform/ClockKeeping.h"

namespace quorvel {

// Where no backend hands the clock to the system's own time service, the
// commands are shown but not offered, with why.
class TUnofferedClockKeeping final : public IClockKeeping {
public:
    static constexpr const char* kWhyNot =
        "This build of Quorvel cannot hand the clock to the system's time service";

    TKeepingOutcome Apply(const TKeepingRequest&) override {
        return {TKeepingResult::Failed, {"", kWhyNot}, std::nullopt};
    }
    TKeepingOffer Offer() override { return {false, kWhyNot}; }
};

} // namespace quorvel
