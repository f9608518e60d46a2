#pragma once

#include "platform/ClockSetter.h"
#include "platform/win32/WindowsClockCalls.h"

namespace quorvel {

// Setting the clock on Windows: on NT the process must enable its own
// SeSystemtimePrivilege for the moment of the setting, and puts it back
// after; the right itself is never asked for.
class TWindowsClockSetter final : public IClockSetter {
public:
    TWindowsClockSetter(TWindowsClockCalls calls, TWindowsVersion version);

    bool SetLocalClock(const TSystemTime& localTime) override;

private:
    bool IsNt() const { return version_.platformId == kVerPlatformWin32Nt; }
    bool SetWithPrivilege(TTokenHandle token, const TSystemTime& localTime);
    bool SetAndAnnounce(const TSystemTime& localTime);
    void BroadcastTimeChange();

    TWindowsClockCalls calls_;
    TWindowsVersion version_;
};

} // namespace quorvel
