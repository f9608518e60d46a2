#pragma once

#include "platform/ClockSetter.h"
#include "platform/win32/WindowsClockCalls.h"

namespace quorvel {

// Setting the clock on Windows: on NT the process must enable its own
// SeSystemtimePrivilege for the moment of the setting, and puts it back
// after; the right itself is never asked for here. The clock is read once
// the privilege is enabled, so the offset applies to the time of setting.
class TWindowsClockSetter final : public IClockSetter {
public:
    TWindowsClockSetter(TWindowsClockCalls calls, TWindowsVersion version);

    TClockSetOutcome AdjustClock(std::int64_t offsetUs) override;

private:
    bool IsNt() const { return version_.platformId == kVerPlatformWin32Nt; }
    TClockSetOutcome AdjustWithPrivilege(TTokenHandle token, std::int64_t offsetUs);
    TClockSetOutcome AdjustAndAnnounce(std::int64_t offsetUs);
    void BroadcastTimeChange();

    TWindowsClockCalls calls_;
    TWindowsVersion version_;
};

} // namespace quorvel
