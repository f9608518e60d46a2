#pragma once

#include "platform/ClockKeeping.h"
#include "platform/SettingMark.h"

namespace quorvel {

// A request of the clock's keeping, under the user's setting mark: while a
// setting of the clock or of its keeping is under way in any window of the
// user, nothing more is asked of the system. Where no mark can be had at
// all, the request goes ahead, as it would without the state folder.
inline TKeepingOutcome KeepOneAtATime(IClockKeeping& keeping, ISettingMark& mark,
                                      const TKeepingRequest& request) {
    const TSettingMarkTaken taken = mark.Take();
    if (taken.State() == TSettingMarkTaken::TState::HeldElsewhere) {
        return {TKeepingResult::AnotherSettingUnderWay, {}, std::nullopt};
    }
    return keeping.Apply(request);
}

} // namespace quorvel
