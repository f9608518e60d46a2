/*
 * Calls the real system clock setter once, and only where the process can show that it lacks the
 * Linux right to set the clock. It then checks that the setting fails and leaves no trace.
 * ClockRightOfThisProcess reads the capability masks from /proc through wine's Z: drive. The test
 * compares wall-clock time with performance-counter time around the call to catch a jump. It also
 * compares the token's SeSystemtimePrivilege attributes and the process handle count before and
 * after the call.
 */
#include "platform/win32/Win32ClockCalls.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// Wine hands a clock setting on to the machine, so this program calls the
// real SetLocalTime only where it can see for itself that it runs under wine
// as a Linux process without CAP_SYS_TIME: wine shows the Linux file system
// as drive Z:, and /proc/self is then this very process.
constexpr int kCapSysTime = 25;

// Unknown covers every case where the five masks could not all be read.
enum class TRight { Absent, Present, Unknown };

// Returns Present as soon as any of the five masks has the bit set, and Absent only if all five
// lines were seen without it.
TRight ClockRightOfThisProcess() {
    std::ifstream status("Z:\\proc\\self\\status");
    if (!status) {
        return TRight::Unknown;
    }
    int seen = 0;
    for (std::string line; std::getline(status, line);) {
        for (const char* field : {"CapInh:", "CapPrm:", "CapEff:", "CapBnd:", "CapAmb:"}) {
            if (line.rfind(field, 0) == 0) {
                ++seen;
                // Each field name is seven characters long, so the hex mask starts right after it.
                const std::uint64_t mask = std::strtoull(line.c_str() + 7, nullptr, 16);
                if ((mask >> kCapSysTime) & 1U) {
                    return TRight::Present;
                }
            }
        }
    }
    return seen == 5 ? TRight::Absent : TRight::Unknown;
}

// FILETIME counts 100 ns units in two 32-bit halves, joined here into one number.
std::int64_t SystemTime100ns() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(now.dwHighDateTime) << 32 |
                                     now.dwLowDateTime);
}

std::int64_t Elapsed100ns(LARGE_INTEGER from) {
    LARGE_INTEGER now{};
    LARGE_INTEGER frequency{};
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    // Multiplies before dividing, since dividing the tick count by the frequency first would cut
    // the result to whole seconds.
    return (now.QuadPart - from.QuadPart) * 10'000'000 / frequency.QuadPart;
}

// The attributes of SeSystemtimePrivilege in this process's token; empty
// when the token does not hold it.
std::optional<DWORD> SystemtimePrivilegeAttributes() {
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    LUID id{};
    EXPECT_TRUE(LookupPrivilegeValueW(nullptr, SE_SYSTEMTIME_NAME, &id));
    DWORD size = 0;
    // This first call, with no buffer, only reports the size needed.
    GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
    std::vector<std::uint8_t> buffer(size);
    std::optional<DWORD> attributes;
    if (GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size)) {
        const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
        for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
            const LUID_AND_ATTRIBUTES& entry = privileges->Privileges[i];
            // LUIDs are compared part by part.
            if (entry.Luid.LowPart == id.LowPart && entry.Luid.HighPart == id.HighPart) {
                attributes = entry.Attributes;
            }
        }
    } else {
        ADD_FAILURE() << "the token's privileges cannot be read";
    }
    CloseHandle(token);
    return attributes;
}

TEST(RealClockSetterTest, WithoutTheRightItIsNotSetAndLeavesTheClockAlone) {
    // GTEST_SKIP returns from the test, so neither skip case runs into the next.
    switch (ClockRightOfThisProcess()) {
    case TRight::Unknown:
        GTEST_SKIP() << "not under wine with /proc in sight: the missing right cannot be proven";
    case TRight::Present:
        GTEST_SKIP() << "this process may set the clock; run it through its runner script, "
                        "which drops CAP_SYS_TIME";
    case TRight::Absent:
        break;
    }
    // These snapshots are taken before the call, so the test can tell whether the setter left the
    // privilege as it found it and closed every handle it opened.
    const std::optional<DWORD> privilegeBefore = SystemtimePrivilegeAttributes();
    DWORD handlesBefore = 0;
    const bool countsHandles = GetProcessHandleCount(GetCurrentProcess(), &handlesBefore) != 0;
    constexpr std::int64_t kAnHourUs = 3'600'000'000;

    TWindowsClockSetter setter = MakeSystemClockSetter();
    LARGE_INTEGER start{};
    QueryPerformanceCounter(&start);
    const std::int64_t wallBefore = SystemTime100ns();
    const TClockSetOutcome outcome = setter.AdjustClock(kAnHourUs);
    const std::int64_t wallElapsed = SystemTime100ns() - wallBefore;
    const std::int64_t steadyElapsed = Elapsed100ns(start);

    EXPECT_NE(outcome.result, TClockSetResult::Set) << outcome.system.name;
    // 10,000,000 units of 100 ns allow one second of drift, while a clock that was set would
    // differ by about an hour.
    EXPECT_LT(std::llabs(wallElapsed - steadyElapsed), 10'000'000) << "the wall clock jumped";
    EXPECT_EQ(SystemtimePrivilegeAttributes(), privilegeBefore);
    DWORD handlesAfter = 0;
    if (countsHandles && GetProcessHandleCount(GetCurrentProcess(), &handlesAfter)) {
        EXPECT_EQ(handlesAfter, handlesBefore) << "the token was not closed";
    }
}

} // namespace
} // namespace quorvel
