/*
 * Starts the program's own path elevated with the given parameters and waits for its exit code,
 * turning each point of failure into its own TEnd.
 */
#include "platform/win32/ElevatedRun.h"

#include "platform/win32/WindowsClockCalls.h"

namespace quorvel {

TElevatedRun RunElevated(const TElevationCalls& calls, const std::wstring& parameters) {
    const std::wstring program = calls.ownProgramPath();
    // The shell is never asked to run an empty path.
    if (program.empty()) {
        return {TElevatedRun::TEnd::NoProgramPath, 0};
    }
    TProcessHandle process{};
    const std::uint32_t error = calls.shellExecuteEx(kRunAsVerb, program, parameters, process);
    if (error != kErrorSuccess) {
        return {TElevatedRun::TEnd::NotStarted, error};
    }
    // A zero handle means the shell started something but gave no process to wait on.
    if (process.value == 0) {
        return {TElevatedRun::TEnd::NoProcess, 0};
    }
    std::uint32_t exitCode = 0;
    const bool ended = calls.waitForExitCode(process, exitCode);
    // The handle is closed whether or not the wait succeeded, before the result is looked at.
    calls.closeHandle(process);
    if (!ended) {
        return {TElevatedRun::TEnd::EndUnreadable, 0};
    }
    return {TElevatedRun::TEnd::Ended, exitCode};
}

} // namespace quorvel
