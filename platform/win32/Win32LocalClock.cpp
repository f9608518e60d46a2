#include "platform/win32/Win32LocalClock.h"

#include "datetime/DateTimeValue.h"

#include <windows.h>

#include <cstdint>

namespace quorvel {
namespace {

constexpr std::uint64_t kFileTimeUnitsPerDay = 864'000'000'000; // 100 ns each
// 1 January 1601, where file times begin, as a date-time value.
constexpr std::int64_t kFileTimeEpochDays = -109'205;

using TSystemTimeReader = VOID(WINAPI*)(LPFILETIME);

// Looked up at each reading: Windows 7 lacks the precise call, and a lookup
// costs less than a microsecond, far less than what it saves.
TSystemTimeReader FinestSystemTimeReader() {
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const FARPROC precise =
        kernel != nullptr ? ::GetProcAddress(kernel, "GetSystemTimePreciseAsFileTime") : nullptr;
    if (precise == nullptr) {
        return &::GetSystemTimeAsFileTime;
    }
    // Through the one function type every function pointer converts to and from.
    return reinterpret_cast<TSystemTimeReader>(reinterpret_cast<void (*)()>(precise));
}

} // namespace

TDateTime TWin32LocalClock::Now() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return DateTimeFromFields({now.wYear, now.wMonth, now.wDay}, now.wHour, now.wMinute,
                              now.wSecond, now.wMilliseconds);
}

TDateTime TWin32LocalClock::PreciseNow() {
    FILETIME utc{};
    FinestSystemTimeReader()(&utc);
    FILETIME local{};
    ::FileTimeToLocalFileTime(&utc, &local);
    const std::uint64_t units =
        static_cast<std::uint64_t>(local.dwHighDateTime) << 32 | local.dwLowDateTime;
    // Whole days apart from the rest, so that the one rounding is the value's own.
    const auto days = static_cast<std::int64_t>(units / kFileTimeUnitsPerDay);
    const std::uint64_t unitsOfDay = units % kFileTimeUnitsPerDay;
    return static_cast<double>(days + kFileTimeEpochDays) +
           static_cast<double>(unitsOfDay) / static_cast<double>(kFileTimeUnitsPerDay);
}

} // namespace quorvel
