#include "platform/win32/ElevatedClockStep.h"
#include "platform/win32/Win32ElevationCalls.h"
#include "tests/support/ClockRightUnderWine.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using test::ClockRightProvenAbsent;

std::int64_t SystemTime100ns() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(now.dwHighDateTime) << 32 |
                                     now.dwLowDateTime);
}

// This program is its own elevated step: the setter starts it again with
// the step's command line, as the window starts quorvel.exe.
TEST(ElevatedStepChainTest, WithoutTheRightTheStepStartsAndItsSettingFailsToo) {
    if (!ClockRightProvenAbsent()) {
        GTEST_SKIP() << "run through run_without_clock_right.sh, which drops CAP_SYS_TIME";
    }
    TElevatingClockSetter setter = MakeElevatingClockSetter();
    const std::int64_t before = SystemTime100ns();
    const ULONGLONG startMs = GetTickCount64();
    const TClockSetOutcome outcome = setter.AdjustClock(3'600'000'000); // an hour
    const auto elapsed100ns = static_cast<std::int64_t>(GetTickCount64() - startMs) * 10'000;
    EXPECT_EQ(outcome.result, TClockSetResult::NotPermitted) << outcome.system.name;
    // The detail says it was the step, not the window, that failed last.
    EXPECT_EQ(outcome.system, OutcomeOfStepExit(kStepExitNotPermitted).system);
    EXPECT_LT(std::llabs(SystemTime100ns() - before - elapsed100ns), 20'000'000)
        << "the wall clock jumped";
}

// The step as a user might start it by hand: a command line it refuses ends
// it at once with its code, before any setting is tried.
TEST(ElevatedStepChainTest, ARefusedCommandLineEndsTheStepAtOnce) {
    wchar_t program[MAX_PATH]{};
    ASSERT_NE(GetModuleFileNameW(nullptr, program, MAX_PATH), 0U);
    for (const wchar_t* parameters : {L"--adjust-clock=1e6", L"--adjust-clock=5 --help",
                                      L"--adjust-clock=999999999999999999"}) {
        std::wstring commandLine = std::wstring(L"\"") + program + L"\" " + parameters;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &process));
        ASSERT_EQ(WaitForSingleObject(process.hProcess, 60'000), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        EXPECT_EQ(code, kStepExitRefusedArguments);
    }
}

} // namespace
} // namespace quorvel

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (quorvel::IsAdjustClockCommandLine(arguments)) {
        return static_cast<int>(quorvel::RunSystemAdjustClockStep(arguments));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
