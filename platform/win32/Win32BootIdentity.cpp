#include "platform/win32/Win32BootIdentity.h"

#include <windows.h>
#include <winternl.h>

#include <cstring>
#include <string>

namespace quorvel {
namespace {

using TQuerySystemInformation = NTSTATUS(WINAPI*)(SYSTEM_INFORMATION_CLASS, PVOID, ULONG, PULONG);

// The kernel's record of the time of day. The headers name its tail
// reserved; the bias by which each setting of the clock moved BootTime
// lies 4 bytes into it, as the kernel has laid it out since Windows 2000.
constexpr std::size_t kBootTimeBiasOffset = 4;

} // namespace

std::optional<std::string> TWin32BootIdentity::Read() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) {
        return std::nullopt;
    }
    const auto query = reinterpret_cast<TQuerySystemInformation>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQuerySystemInformation")));
    if (query == nullptr) {
        return std::nullopt;
    }
    SYSTEM_TIMEOFDAY_INFORMATION info{};
    ULONG length = 0;
    if (query(SystemTimeOfDayInformation, &info, sizeof info, &length) < 0 ||
        length < sizeof info) {
        return std::nullopt;
    }
    LONGLONG bias = 0;
    std::memcpy(&bias, info.Reserved1 + kBootTimeBiasOffset, sizeof bias);
    const LONGLONG bootTime = info.BootTime.QuadPart - bias;
    if (bootTime <= 0) {
        return std::nullopt;
    }
    return std::to_string(bootTime);
}

} // namespace quorvel
