#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quorvel {

// The Windows calls that starting the elevated step and waiting for it need,
// in types of our own, so that the sequence builds and is tested anywhere.

struct TProcessHandle {
    std::uintptr_t value; // a HANDLE
    friend bool operator==(const TProcessHandle&, const TProcessHandle&) = default;
};

inline constexpr std::uint32_t kErrorFileNotFound = 2; // ERROR_FILE_NOT_FOUND
inline constexpr std::uint32_t kErrorPathNotFound = 3; // ERROR_PATH_NOT_FOUND
inline constexpr std::uint32_t kErrorAccessDenied = 5; // ERROR_ACCESS_DENIED
inline constexpr std::uint32_t kErrorCancelled = 1223; // ERROR_CANCELLED
inline constexpr const wchar_t* kRunAsVerb = L"runas";

struct TElevationCalls {
    // GetModuleFileNameW of the running program: the step is this same file.
    std::function<std::wstring()> ownProgramPath;
    // ShellExecuteExW of file with the verb and parameters, no window shown
    // and the process kept (SEE_MASK_NOCLOSEPROCESS): kErrorSuccess and the
    // process, which may be null, or what GetLastError said.
    std::function<std::uint32_t(const wchar_t* verb, const std::wstring& file,
                                const std::wstring& parameters, TProcessHandle& process)>
        shellExecuteEx;
    // WaitForSingleObject without a limit, then GetExitCodeProcess; false
    // when either fails.
    std::function<bool(TProcessHandle process, std::uint32_t& exitCode)> waitForExitCode;
    std::function<void(TProcessHandle process)> closeHandle;
};

} // namespace quorvel
