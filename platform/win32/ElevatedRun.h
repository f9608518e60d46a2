#pragma once

#include "platform/win32/ElevationCalls.h"

#include <cstdint>
#include <string>

namespace quorvel {

// One start of this program's own elevated step and the wait for its end,
// shared by every step that needs the administrator's rights.
struct TElevatedRun {
    enum class TEnd {
        // The step ran and ended: value is its exit code.
        Ended,
        // The running program's own path could not be read.
        NoProgramPath,
        // ShellExecuteExW failed: value is what GetLastError said.
        NotStarted,
        // The shell started something but handed back no process to wait for.
        NoProcess,
        // The wait or the exit code's read failed.
        EndUnreadable,
    };
    TEnd end = TEnd::Ended;
    std::uint32_t value = 0;
    friend bool operator==(const TElevatedRun&, const TElevatedRun&) = default;
};

TElevatedRun RunElevated(const TElevationCalls& calls, const std::wstring& parameters);

} // namespace quorvel
