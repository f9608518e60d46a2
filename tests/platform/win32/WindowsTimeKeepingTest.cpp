/*
 * Tests TWindowsTimeKeeping, the unelevated side of keeping Windows Time. It checks a request
 * against the current Windows Time state, launches the keeping step elevated through the shell,
 * and turns the step's exit code into an outcome. TStepStarter takes the place of the shell launch
 * and the wait: it records each launch line and whether the keeping reports AwaitingPermission
 * during the wait. Refusals this side can detect return before any launch, and the cases require
 * that only the step writes to Windows Time.
 */
#include "platform/win32/WindowsTimeKeeping.h"

#include "platform/win32/WindowsClockCalls.h"
#include "platform/win32/WindowsTimeKeepingStep.h"
#include "tests/support/FakeWindowsTime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

using TAction = TKeepingRequest::TAction;
constexpr TProcessHandle kStep{0x51};
const TKeepingRequest kKeepPool{TAction::Keep, "0.pool.ntp.org", 3600};
const TKeepingRequest kStop{TAction::Stop, {}, 0};

// The shell and the kernel, starting the step and handing back its end.
struct TStepStarter {
    std::uint32_t executeError = kErrorSuccess;
    std::uint32_t exitCode = kKeepingExitDone;
    std::vector<std::string> started;
    bool awaitingWhileRunning = false;
    // Set by TKeepingUnderTest after construction; waitForExitCode dereferences it, so it must be
    // set before Apply runs.
    TWindowsTimeKeeping* keeping = nullptr;

    TElevationCalls Calls() {
        TElevationCalls calls;
        // A fixed program path keeps the expected launch lines exact.
        calls.ownProgramPath = [] { return std::wstring(L"C:\\Quorvel\\quorvel.exe"); };
        calls.shellExecuteEx = [this](const wchar_t* verb, const std::wstring& file,
                                      const std::wstring& parameters, TProcessHandle& process) {
            // Records verb, program and parameters as one line. executeError is returned as the
            // launch's result, and the handle is written either way.
            started.push_back(std::string(verb, verb + std::wcslen(verb)) + " " +
                              std::string(file.begin(), file.end()) + " " +
                              std::string(parameters.begin(), parameters.end()));
            process = kStep;
            return executeError;
        };
        calls.waitForExitCode = [this](TProcessHandle, std::uint32_t& code) {
            // Sampled during the wait, so the test can show permission is awaited only while the
            // step runs.
            awaitingWhileRunning = keeping->AwaitingPermission();
            code = exitCode;
            return true;
        };
        calls.closeHandle = [](TProcessHandle) {};
        return calls;
    }
};

struct TKeepingUnderTest {
    test::TFakeWindowsTime windows;
    TStepStarter starter;
    // Declared after windows and starter, so both exist when their Calls() are taken. The list
    // holds the hosts that Apply refuses as NtsNotSupported.
    TWindowsTimeKeeping keeping{starter.Calls(), windows.Calls(), {"nts.example", "time.nts.test"}};
    TKeepingUnderTest() { starter.keeping = &keeping; }
};

TEST(WindowsTimeKeepingTest, TheStepGetsItsOwnVerbAndItsExitCodeSays) {
    struct TCase {
        TKeepingRequest request;
        std::uint32_t exitCode;
        std::string started;
        TKeepingOutcome outcome;
    };
    const TCase cases[] = {
        {kKeepPool,
         kKeepingExitDone,
         "runas C:\\Quorvel\\quorvel.exe --windows-time-keep=0.pool.ntp.org,3600",
         {TKeepingResult::Done, {}, {}}},
        {kKeepPool,
         kKeepingExitToolFailed | 0x800705B4,
         "runas C:\\Quorvel\\quorvel.exe --windows-time-keep=0.pool.ntp.org,3600",
         {TKeepingResult::ToolFailed, {"w32tm.exe", "exit code 0x800705B4"}, 0x800705B4}},
        {kStop,
         kKeepingExitAlreadySo,
         "runas C:\\Quorvel\\quorvel.exe --windows-time-stop",
         {TKeepingResult::AlreadySo, {}, {}}},
        {kStop,
         0xC0000005,
         "runas C:\\Quorvel\\quorvel.exe --windows-time-stop",
         {TKeepingResult::StepEndedUnexpectedly, {"exit code 0xC0000005", {}}, {}}},
    };
    for (const TCase& c : cases) {
        TKeepingUnderTest under;
        // A record is present, so a stop has something to put back and is launched rather than
        // answered AlreadySo locally.
        under.windows.before = TW32TimeBefore{};
        under.starter.exitCode = c.exitCode;
        // The exit code decides the outcome. kKeepingExitToolFailed with a code gives ToolFailed
        // naming w32tm.exe with the code in hex, and a code no end maps to gives
        // StepEndedUnexpectedly.
        EXPECT_EQ(under.keeping.Apply(c.request), c.outcome) << c.started;
        EXPECT_EQ(under.starter.started, std::vector<std::string>{c.started});
        EXPECT_TRUE(under.starter.awaitingWhileRunning);
        EXPECT_FALSE(under.keeping.AwaitingPermission());
        // The window's side reads; only the step writes.
        EXPECT_TRUE(under.windows.changes.empty());
    }
}

TEST(WindowsTimeKeepingTest, NoPromptForAStepThatWouldRefuse) {
    struct TCase {
        const char* what;
        TKeepingRequest request;
        void (*arrange)(test::TFakeWindowsTime&);
        TKeepingResult result;
    };
    const auto none = [](test::TFakeWindowsTime&) {};
    const TCase cases[] = {
        // Windows Time cannot authenticate: an NTS server is never handed to it.
        {"an NTS server",
         {TAction::Keep, "time.nts.test", 3600},
         none,
         TKeepingResult::NtsNotSupported},
        {"too often",
         {TAction::Keep, "0.pool.ntp.org", 60},
         none,
         TKeepingResult::StepRefusedCommandLine},
        {"a list for a host",
         {TAction::Keep, "a.example,0x1 b.example", 3600},
         none,
         TKeepingResult::StepRefusedCommandLine},
        {"a policy",
         {TAction::Keep, "0.pool.ntp.org", 3600},
         [](test::TFakeWindowsTime& w) { w.policy.values.type = "NT5DS"; },
         TKeepingResult::PolicyOverrides},
        {"disabled",
         {TAction::Keep, "0.pool.ntp.org", 3600},
         [](test::TFakeWindowsTime& w) { w.service->startType = kServiceDisabled; },
         TKeepingResult::ServiceDisabled},
        {"no w32tm",
         {TAction::Keep, "0.pool.ntp.org", 3600},
         [](test::TFakeWindowsTime& w) { w.toolPresent = false; },
         TKeepingResult::ToolMissing},
        {"nothing to put back", kStop, none, TKeepingResult::AlreadySo},
    };
    for (const TCase& c : cases) {
        TKeepingUnderTest under;
        c.arrange(under.windows);
        // Each refusal comes from checks made before the launch, so no launch line is recorded and
        // no permission prompt appears.
        EXPECT_EQ(under.keeping.Apply(c.request).result, c.result) << c.what;
        EXPECT_TRUE(under.starter.started.empty()) << c.what;
    }
}

TEST(WindowsTimeKeepingTest, AStepThatCouldNotStartSaysWhy) {
    struct TCase {
        std::uint32_t error;
        TKeepingResult result;
    };
    // Each launch error the shell can return maps to its own result; any other code, 87 here,
    // falls to Failed.
    for (const TCase c : {TCase{kErrorCancelled, TKeepingResult::Cancelled},
                          TCase{kErrorFileNotFound, TKeepingResult::StepProgramMissing},
                          TCase{kErrorAccessDenied, TKeepingResult::StepAccessDenied},
                          TCase{87, TKeepingResult::Failed}}) {
        TKeepingUnderTest under;
        under.windows.before = TW32TimeBefore{};
        under.starter.executeError = c.error;
        const TKeepingOutcome outcome = under.keeping.Apply(kStop);
        EXPECT_EQ(outcome.result, c.result) << c.error;
        // Every failed launch still names the failing call.
        EXPECT_FALSE(outcome.system.name.empty()) << c.error;
    }
}

} // namespace
} // namespace quorvel
