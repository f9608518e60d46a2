/*
 * Reads the adjustment state through GetSystemTimeAdjustment and leaves the rule to
 * SystemClockSyncFromTimeAdjustment; the service settings come from the values Windows Time reads.
 */
#include "platform/win32/TimeAdjustmentClockSync.h"

#include "platform/win32/TimeAdjustmentReading.h"
#include "platform/win32/W32TimeSettings.h"
#include "platform/win32/Win32WindowsTimeCalls.h"

#include <windows.h>

namespace quorvel {

std::optional<TSystemClockSync> TTimeAdjustmentClockSync::Read() {
    DWORD adjustment = 0;
    DWORD increment = 0;
    // Starting at TRUE means that nothing written still reads as disabled.
    BOOL disabled = TRUE;
    const bool succeeded = ::GetSystemTimeAdjustment(&adjustment, &increment, &disabled) != FALSE;
    return SystemClockSyncFromTimeAdjustment({succeeded, disabled != FALSE});
}

std::optional<TTimeServiceSettings> TTimeAdjustmentClockSync::ServiceSettings() {
    return TW32TimeSettingsReading(SystemWindowsTimeCalls().readValues).Read();
}

} // namespace quorvel
