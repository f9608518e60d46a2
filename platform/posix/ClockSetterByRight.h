#pragma once

#include "platform/ClockSetter.h"

#include <functional>

namespace quorvel {

// Sets the clock directly where the process holds the right, and otherwise
// asks whoever can grant it for this one setting: the choice is made at each
// setting, by the process's rights at that moment.
class TClockSetterByRight final : public IClockSetter {
public:
    TClockSetterByRight(IClockSetter& direct, IClockSetter& asking,
                        std::function<bool()> holdsRight);

    TClockSetOutcome AdjustClock(std::int64_t offsetUs) override;
    bool AwaitingPermission() const override { return asking_.AwaitingPermission(); }

private:
    IClockSetter& direct_;
    IClockSetter& asking_;
    std::function<bool()> holdsRight_;
};

} // namespace quorvel
