/*
 * Binds the clock setter's table of calls to the Win32 functions. Each lambda converts the table's
 * own plain types to the Windows structures and back: token handles as integers, privilege ids as
 * two halves, and a time record laid out like SYSTEMTIME. The setter itself works through the
 * table alone. The static_asserts below pin those types and constants to the Windows headers.
 * RunningWindowsVersion reads the real version, and MakeSystemClockSetter joins the table and the
 * version into the setter for this machine.
 */
#include "platform/win32/Win32ClockCalls.h"

#include <windows.h>

#include <cstddef>

namespace quorvel {

// The table's own copies of the system's values must be the system's.
static_assert(kVerPlatformWin32Nt == VER_PLATFORM_WIN32_NT);
static_assert(kTokenAdjustPrivileges == TOKEN_ADJUST_PRIVILEGES);
static_assert(kTokenQuery == TOKEN_QUERY);
static_assert(kSePrivilegeEnabled == SE_PRIVILEGE_ENABLED);
static_assert(kWmTimeChange == WM_TIMECHANGE);
static_assert(kErrorPrivilegeNotHeld == ERROR_PRIVILEGE_NOT_HELD);
static_assert(kErrorSuccess == ERROR_SUCCESS);
// getSystemTime fills TWin32SystemTime by position, so the size and these two offsets keep its
// field order that of SYSTEMTIME, with dayOfWeek third and milliseconds last.
static_assert(sizeof(TWin32SystemTime) == sizeof(SYSTEMTIME));
static_assert(offsetof(TWin32SystemTime, dayOfWeek) == offsetof(SYSTEMTIME, wDayOfWeek));
static_assert(offsetof(TWin32SystemTime, milliseconds) == offsetof(SYSTEMTIME, wMilliseconds));
// Token handles travel as uintptr_t values, and this keeps the round trip from HANDLE to integer
// and back without loss.
static_assert(sizeof(TTokenHandle::value) == sizeof(HANDLE));

namespace {

HANDLE ToHandle(TTokenHandle token) {
    return reinterpret_cast<HANDLE>(token.value);
}

// TPrivilegeId holds the LUID in the same low and high halves, so this conversion and the copy in
// lookupPrivilegeValue undo each other.
LUID ToLuid(TPrivilegeId id) {
    LUID luid{};
    luid.LowPart = id.lowPart;
    luid.HighPart = id.highPart;
    return luid;
}

// TOKEN_PRIVILEGES is declared with room for exactly one entry, as ours.
TOKEN_PRIVILEGES ToTokenPrivileges(const TPrivilegeState& state) {
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = state.count;
    privileges.Privileges[0].Luid = ToLuid(state.id);
    privileges.Privileges[0].Attributes = state.attributes;
    return privileges;
}

// A previous state with no entries becomes a default TPrivilegeState. Otherwise only the first
// entry is kept, together with the count the system reported.
TPrivilegeState FromTokenPrivileges(const TOKEN_PRIVILEGES& privileges) {
    if (privileges.PrivilegeCount == 0) {
        return {};
    }
    const LUID_AND_ATTRIBUTES& entry = privileges.Privileges[0];
    return {privileges.PrivilegeCount, {entry.Luid.LowPart, entry.Luid.HighPart}, entry.Attributes};
}

} // namespace

TWindowsClockCalls SystemClockCalls() {
    TWindowsClockCalls calls;
    // Opens the current process's own token. On failure the caller's token is left as it was and
    // false is returned.
    calls.openProcessToken = [](std::uint32_t desiredAccess, TTokenHandle& token) {
        HANDLE handle = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), desiredAccess, &handle)) {
            return false;
        }
        token.value = reinterpret_cast<std::uintptr_t>(handle);
        return true;
    };
    calls.lookupPrivilegeValue = [](const wchar_t* name, TPrivilegeId& id) {
        LUID luid{};
        if (!::LookupPrivilegeValueW(nullptr, name, &luid)) {
            return false;
        }
        id = {luid.LowPart, luid.HighPart};
        return true;
    };
    // previous may be null when the caller does not want the earlier state back.
    calls.adjustTokenPrivileges = [](TTokenHandle token, const TPrivilegeState& state,
                                     TPrivilegeState* previous) {
        TOKEN_PRIVILEGES request = ToTokenPrivileges(state);
        TOKEN_PRIVILEGES before{};
        DWORD beforeLength = 0;
        // FALSE applies the request instead of disabling every privilege. When previous is null, a
        // zero length and null pointers ask for no earlier state. Otherwise the call fills before,
        // which holds one entry, as the request does.
        if (!::AdjustTokenPrivileges(ToHandle(token), FALSE, &request,
                                     previous != nullptr ? sizeof before : 0,
                                     previous != nullptr ? &before : nullptr,
                                     previous != nullptr ? &beforeLength : nullptr)) {
            return false;
        }
        if (previous != nullptr) {
            *previous = FromTokenPrivileges(before);
        }
        return true;
    };
    // Reads UTC, not local time, copying each field into the table's record.
    calls.getSystemTime = [] {
        SYSTEMTIME now{};
        ::GetSystemTime(&now);
        return TWin32SystemTime{now.wYear, now.wMonth,  now.wDayOfWeek, now.wDay,
                                now.wHour, now.wMinute, now.wSecond,    now.wMilliseconds};
    };
    // Returns a Win32 error code: ERROR_SUCCESS when the clock was set, and a nonzero code
    // otherwise.
    calls.setSystemTime = [](const TWin32SystemTime& utc) -> std::uint32_t {
        SYSTEMTIME record{};
        record.wYear = utc.year;
        record.wMonth = utc.month;
        record.wDayOfWeek = utc.dayOfWeek;
        record.wDay = utc.day;
        record.wHour = utc.hour;
        record.wMinute = utc.minute;
        record.wSecond = utc.second;
        record.wMilliseconds = utc.milliseconds;
        if (::SetSystemTime(&record)) {
            return ERROR_SUCCESS;
        }
        const DWORD error = ::GetLastError();
        // A failure must never read as success, whatever the system left behind.
        return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
    };
    // The result of SendMessageW is discarded. The call returns only once the target window has
    // handled the message.
    calls.sendMessage = [](std::uintptr_t window, std::uint32_t message, std::uintptr_t wParam,
                           std::intptr_t lParam) {
        ::SendMessageW(reinterpret_cast<HWND>(window), message, wParam, lParam);
    };
    calls.closeHandle = [](TTokenHandle handle) { ::CloseHandle(ToHandle(handle)); };
    return calls;
}

// Reports platform id, major and minor version, with RtlGetVersion tried first.
TWindowsVersion RunningWindowsVersion() {
    using TRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll")) {
        // Through a plain function pointer type first: the one from
        // GetProcAddress has no parameters to match against.
        const auto rtlGetVersion = reinterpret_cast<TRtlGetVersion>(
            reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "RtlGetVersion")));
        // RtlGetVersion returns an NTSTATUS, and only zero counts as success. Any other value, or
        // a missing export, falls through to GetVersionExW.
        if (rtlGetVersion != nullptr && rtlGetVersion(&info) == 0) {
            return {info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion};
        }
    }
    // Only a system older than Windows 2000 lacks it, and there GetVersionEx
    // tells no lies.
    info = {};
    // Clearing info wiped its size field too, so the size is set again before GetVersionExW reads
    // it.
    info.dwOSVersionInfoSize = sizeof info;
#ifdef _MSC_VER
#pragma warning(suppress : 4996) // deprecated, for its lie
#endif
    ::GetVersionExW(&info);
    // GetVersionExW's result is not checked, so on failure the fields stay zero from the reset
    // above.
    return {info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion};
}

// The version is read once, when the setter is made, not at each setting.
TWindowsClockSetter MakeSystemClockSetter() {
    return TWindowsClockSetter(SystemClockCalls(), RunningWindowsVersion());
}

} // namespace quorvel
