#include "platform/win32/WindowsClockSetter.h"

#include <limits>
#include <optional>
#include <utility>

namespace quorvel {
namespace {

// SYSTEMTIME holds WORDs; a field that does not fit would wrap into another,
// valid-looking date, so such a record counts as one the system rejects.
std::optional<TWin32SystemTime> ToWin32(const TSystemTime& t) {
    const int fields[] = {t.year, t.month,  t.dayOfWeek, t.day,
                          t.hour, t.minute, t.second,    t.millisecond};
    for (const int field : fields) {
        if (field < 0 || field > std::numeric_limits<std::uint16_t>::max()) {
            return std::nullopt;
        }
    }
    const auto word = [](int field) { return static_cast<std::uint16_t>(field); };
    return TWin32SystemTime{word(t.year), word(t.month),  word(t.dayOfWeek), word(t.day),
                            word(t.hour), word(t.minute), word(t.second),    word(t.millisecond)};
}

} // namespace

TWindowsClockSetter::TWindowsClockSetter(TWindowsClockCalls calls, TWindowsVersion version)
    : calls_(std::move(calls)), version_(version) {}

bool TWindowsClockSetter::SetLocalClock(const TSystemTime& localTime) {
    if (!IsNt()) {
        // The other family has no tokens: anyone may set the clock.
        return SetAndAnnounce(localTime);
    }
    TTokenHandle token{};
    if (!calls_.openProcessToken(kTokenAdjustPrivileges | kTokenQuery, token)) {
        return false;
    }
    const bool set = SetWithPrivilege(token, localTime);
    calls_.closeHandle(token);
    return set;
}

bool TWindowsClockSetter::SetWithPrivilege(TTokenHandle token, const TSystemTime& localTime) {
    TPrivilegeId id{};
    if (!calls_.lookupPrivilegeValue(kSystemtimePrivilegeName, id)) {
        return false;
    }
    TPrivilegeState previous{};
    if (!calls_.adjustTokenPrivileges(token, {1, id, kSePrivilegeEnabled}, &previous)) {
        return false;
    }
    const bool set = SetAndAnnounce(localTime);
    // The privilege is the whole process's; it stays enabled no longer than
    // this one setting, whatever came of it.
    calls_.adjustTokenPrivileges(token, previous, nullptr);
    return set;
}

bool TWindowsClockSetter::SetAndAnnounce(const TSystemTime& localTime) {
    const auto record = ToWin32(localTime);
    if (!record || !calls_.setLocalTime(*record)) {
        return false;
    }
    if (IsNt()) {
        // NT converts local time with the summer-time rule in force before the
        // call; when the new time lies across a change of that rule the first
        // setting is an hour off, and the second one, made under the new rule,
        // puts it right. Its outcome adds nothing to the first one's.
        calls_.setLocalTime(*record);
        // From Windows 2000 on the system tells the windows itself.
        if (version_.majorVersion < 5) {
            BroadcastTimeChange();
        }
    } else {
        BroadcastTimeChange();
    }
    return true;
}

void TWindowsClockSetter::BroadcastTimeChange() {
    calls_.sendMessage(kHwndBroadcast, kWmTimeChange, 0, 0);
}

} // namespace quorvel
