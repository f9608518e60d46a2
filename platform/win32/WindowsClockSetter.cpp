#include "platform/win32/WindowsClockSetter.h"

#include "platform/win32/SystemTimeShift.h"

#include <optional>
#include <string>
#include <utility>

namespace quorvel {
namespace {

TClockSetOutcome Failed(const char* step) {
    return {TClockSetResult::Failed, {step, {}}};
}

TClockSetOutcome FromSetError(std::uint32_t error) {
    if (error == kErrorPrivilegeNotHeld) {
        return {TClockSetResult::NotPermitted,
                {"ERROR_PRIVILEGE_NOT_HELD", "A required privilege is not held by the client."}};
    }
    return {TClockSetResult::Failed, {"SetSystemTime error " + std::to_string(error), {}}};
}

} // namespace

TWindowsClockSetter::TWindowsClockSetter(TWindowsClockCalls calls, TWindowsVersion version)
    : calls_(std::move(calls)), version_(version) {}

TClockSetOutcome TWindowsClockSetter::AdjustClock(std::int64_t offsetUs) {
    if (!IsNt()) {
        // The other family has no tokens: anyone may set the clock.
        return AdjustAndAnnounce(offsetUs);
    }
    TTokenHandle token{};
    if (!calls_.openProcessToken(kTokenAdjustPrivileges | kTokenQuery, token)) {
        return Failed("OpenProcessToken");
    }
    TClockSetOutcome outcome = AdjustWithPrivilege(token, offsetUs);
    calls_.closeHandle(token);
    return outcome;
}

TClockSetOutcome TWindowsClockSetter::AdjustWithPrivilege(TTokenHandle token,
                                                          std::int64_t offsetUs) {
    TPrivilegeId id{};
    if (!calls_.lookupPrivilegeValue(kSystemtimePrivilegeName, id)) {
        return Failed("LookupPrivilegeValue");
    }
    TPrivilegeState previous{};
    if (!calls_.adjustTokenPrivileges(token, {1, id, kSePrivilegeEnabled}, &previous)) {
        return Failed("AdjustTokenPrivileges");
    }
    TClockSetOutcome outcome = AdjustAndAnnounce(offsetUs);
    // The privilege is the whole process's; it stays enabled no longer than
    // this one setting, whatever came of it.
    calls_.adjustTokenPrivileges(token, previous, nullptr);
    return outcome;
}

TClockSetOutcome TWindowsClockSetter::AdjustAndAnnounce(std::int64_t offsetUs) {
    // In UTC, which has no summer time: an offset added to the local wall
    // clock across a change of summer time would land an hour off, or on an
    // hour that local time skips.
    const std::optional<TWin32SystemTime> record =
        ShiftSystemTime(calls_.getSystemTime(), offsetUs);
    if (!record) {
        return Failed("no SYSTEMTIME");
    }
    if (const std::uint32_t error = calls_.setSystemTime(*record); error != kErrorSuccess) {
        return FromSetError(error);
    }
    // From Windows 2000 on the system tells the windows itself.
    if (!IsNt() || version_.majorVersion < 5) {
        BroadcastTimeChange();
    }
    return {TClockSetResult::Set, {}};
}

void TWindowsClockSetter::BroadcastTimeChange() {
    calls_.sendMessage(kHwndBroadcast, kWmTimeChange, 0, 0);
}

} // namespace quorvel
