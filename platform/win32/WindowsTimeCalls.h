#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quorvel {

// What Windows Time goes by, as its registry holds it: Parameters\NtpServer
// and Parameters\Type (REG_SZ), TimeProviders\NtpClient\SpecialPollInterval
// (REG_DWORD, seconds). A value that is not there is empty.
struct TW32TimeValues {
    std::optional<std::string> ntpServer;
    std::optional<std::string> type;
    std::optional<std::uint32_t> specialPollIntervalS;
    friend bool operator==(const TW32TimeValues&, const TW32TimeValues&) = default;
};

// A machine policy for Windows Time, under SOFTWARE\Policies\Microsoft\W32Time:
// the same values, which the service takes in place of its own, and
// whether the policy switches the NTP client off (NtpClient\Enabled).
struct TW32TimePolicy {
    TW32TimeValues values;
    std::optional<std::uint32_t> ntpClientEnabled;
    friend bool operator==(const TW32TimePolicy&, const TW32TimePolicy&) = default;
};

// The service's start type as the service manager has it.
inline constexpr std::uint32_t kServiceAutoStart = 2; // SERVICE_AUTO_START
inline constexpr std::uint32_t kServiceDemandStart = 3;
inline constexpr std::uint32_t kServiceDisabled = 4;

struct TServiceState {
    std::uint32_t startType = kServiceDemandStart;
    bool running = false;
    friend bool operator==(const TServiceState&, const TServiceState&) = default;
};

// What the keeping step found before it changed anything, kept where it
// finds it again, so that stopping puts exactly that back.
struct TW32TimeBefore {
    TW32TimeValues values;
    TServiceState service;
    friend bool operator==(const TW32TimeBefore&, const TW32TimeBefore&) = default;
};

// Win32 error numbers the steps decide by.
inline constexpr std::uint32_t kErrorServiceDoesNotExist = 1060; // ERROR_SERVICE_DOES_NOT_EXIST
inline constexpr std::uint32_t kErrorServiceAlreadyRunning = 1056;
inline constexpr std::uint32_t kErrorServiceNotActive = 1062;
inline constexpr std::uint32_t kErrorTimeout = 1460; // ERROR_TIMEOUT

// The calls of the system that keeping the clock through Windows Time needs,
// in types of our own, so that the steps build and are tested anywhere. Each
// returns 0 or the Win32 error the call failed with.
struct TWindowsTimeCalls {
    std::function<std::uint32_t(TW32TimeValues&)> readValues;
    // Writes each value given and deletes each that is empty.
    std::function<std::uint32_t(const TW32TimeValues&)> writeValues;
    std::function<std::uint32_t(TW32TimePolicy&)> readPolicy;
    // Empty when nothing is kept.
    std::function<std::uint32_t(std::optional<TW32TimeBefore>&)> readBefore;
    std::function<std::uint32_t(const TW32TimeBefore&)> writeBefore;
    std::function<std::uint32_t()> deleteBefore;
    // kErrorServiceDoesNotExist where Windows Time is not registered.
    std::function<std::uint32_t(TServiceState&)> queryService;
    std::function<std::uint32_t(std::uint32_t startType)> setStartType;
    std::function<std::uint32_t()> startService;
    std::function<std::uint32_t()> stopService;
    // Whether the system's w32tm.exe is there, in the system folder.
    std::function<bool()> toolPresent;
    // Runs the system's w32tm.exe with these arguments and waits for its end.
    std::function<std::uint32_t(const std::string& arguments, std::uint32_t& exitCode)> runTool;
};

} // namespace quorvel
