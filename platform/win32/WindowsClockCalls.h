#pragma once

#include <cstdint>
#include <functional>

namespace quorvel {

// The Windows calls that setting the clock needs, with types of our own that
// mirror the system's, so the sequence around them builds and is tested on
// any platform. The Windows backend fills the table with the real calls; its
// values below are the system's and can be checked there with static_assert.

struct TTokenHandle {
    std::uintptr_t value; // a HANDLE
    friend bool operator==(const TTokenHandle&, const TTokenHandle&) = default;
};

struct TPrivilegeId { // a LUID
    std::uint32_t lowPart;
    std::int32_t highPart;
    friend bool operator==(const TPrivilegeId&, const TPrivilegeId&) = default;
};

// A TOKEN_PRIVILEGES with room for one entry. As a previous state, count is 0
// when the call changed nothing.
struct TPrivilegeState {
    std::uint32_t count;
    TPrivilegeId id;
    std::uint32_t attributes;
    friend bool operator==(const TPrivilegeState&, const TPrivilegeState&) = default;
};

// A SYSTEMTIME, every field a WORD.
struct TWin32SystemTime {
    std::uint16_t year;
    std::uint16_t month;
    std::uint16_t dayOfWeek;
    std::uint16_t day;
    std::uint16_t hour;
    std::uint16_t minute;
    std::uint16_t second;
    std::uint16_t milliseconds;
    friend bool operator==(const TWin32SystemTime&, const TWin32SystemTime&) = default;
};

// What GetVersionEx reports at start-up.
struct TWindowsVersion {
    std::uint32_t platformId;
    std::uint32_t majorVersion;
    std::uint32_t minorVersion;
};

inline constexpr std::uint32_t kVerPlatformWin32Nt = 2;
inline constexpr std::uint32_t kTokenAdjustPrivileges = 0x0020;
inline constexpr std::uint32_t kTokenQuery = 0x0008;
inline constexpr std::uint32_t kSePrivilegeEnabled = 0x0002;
inline constexpr const wchar_t* kSystemtimePrivilegeName = L"SeSystemtimePrivilege";
inline constexpr std::uintptr_t kHwndBroadcast = 0xFFFF;
inline constexpr std::uint32_t kWmTimeChange = 0x001E;
// What GetLastError says after SetSystemTime when the privilege is not enabled.
inline constexpr std::uint32_t kErrorPrivilegeNotHeld = 1314;
inline constexpr std::uint32_t kErrorSuccess = 0;

struct TWindowsClockCalls {
    // OpenProcessToken of GetCurrentProcess(); the process handle is a pseudo
    // handle and needs no closing.
    std::function<bool(std::uint32_t desiredAccess, TTokenHandle& token)> openProcessToken;
    // LookupPrivilegeValueW on the local system (no system name).
    std::function<bool(const wchar_t* name, TPrivilegeId& id)> lookupPrivilegeValue;
    // AdjustTokenPrivileges without disabling the other privileges; previous
    // is null when the earlier state is not wanted. Success means the call
    // succeeded, even when the token does not hold the privilege.
    std::function<bool(TTokenHandle token, const TPrivilegeState& state, TPrivilegeState* previous)>
        adjustTokenPrivileges;
    // GetSystemTime: the clock in UTC.
    std::function<TWin32SystemTime()> getSystemTime;
    // SetSystemTime, in UTC: kErrorSuccess, or what GetLastError said after it failed.
    std::function<std::uint32_t(const TWin32SystemTime& utc)> setSystemTime;
    // SendMessageW; its result means nothing for a broadcast.
    std::function<void(std::uintptr_t window, std::uint32_t message, std::uintptr_t wParam,
                       std::intptr_t lParam)>
        sendMessage;
    std::function<void(TTokenHandle handle)> closeHandle;
};

} // namespace quorvel
