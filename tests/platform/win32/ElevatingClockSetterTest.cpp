/*
 * Checks how TElevatingClockSetter chooses between a direct clock setter and an elevated step.
 * TRecordingShell fakes the shell and kernel calls and logs each one in the order made, along with
 * the direct setter's call, so each test states the whole path by comparing the log. When the
 * direct outcome is kNotHeld, the setter starts its own program with the runas verb and an
 * --adjust-clock argument. It then waits for the step's exit code, closes the handle and maps the
 * code to a result. Other direct outcomes are returned as they are.
 */
#include "platform/win32/ElevatingClockSetter.h"

#include "platform/win32/ElevatedClockStep.h"
#include "platform/win32/WindowsClockCalls.h"
#include "tests/support/Fakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// The handle the fake start hands back. The wait and close fakes log a different line for any
// other handle, so a mixed-up handle shows in the log.
constexpr TProcessHandle kStep{0x44};
// The offset is negative and not a whole second, so the log shows it reaching both the direct
// setter and the step's command line unrounded, as -523000.
constexpr std::int64_t kOffsetUs = -523'000;

// Stands in for the shell and the kernel, writing down every call.
struct TRecordingShell {
    // The defaults describe a step that starts, can be waited for and ends with kStepExitSet; each
    // test changes only the field it is about.
    std::uint32_t executeError = kErrorSuccess;
    TProcessHandle started = kStep;
    bool waitWorks = true;
    std::uint32_t exitCode = kStepExitSet;
    std::vector<std::string> log;

    TElevationCalls Calls() {
        TElevationCalls calls;
        calls.ownProgramPath = [] {
            return std::wstring(L"C:\\Program Files\\Quorvel\\quorvel.exe");
        };
        calls.shellExecuteEx = [this](const wchar_t* verb, const std::wstring& file,
                                      const std::wstring& parameters, TProcessHandle& process) {
            const auto narrow = [](const std::wstring& text) {
                return std::string(text.begin(), text.end());
            };
            log.push_back("ShellExecuteEx " + narrow(verb) + " " + narrow(file) + " " +
                          narrow(parameters));
            // The handle is written only on success, so a failed start gives the setter no handle.
            if (executeError == kErrorSuccess) {
                process = started;
            }
            return executeError;
        };
        calls.waitForExitCode = [this](TProcessHandle process, std::uint32_t& code) {
            log.push_back(process == kStep ? "Wait" : "Wait bad handle");
            code = exitCode;
            return waitWorks;
        };
        calls.closeHandle = [this](TProcessHandle process) {
            log.push_back(process == kStep ? "CloseHandle" : "CloseHandle bad handle");
        };
        return calls;
    }

    // Builds a new setter for each call. Its recording direct setter answers with the given
    // outcome and logs its offset first.
    TClockSetOutcome Adjust(TClockSetOutcome direct, std::int64_t offsetUs = kOffsetUs) {
        auto directSetter = std::make_unique<test::TRecordingClockSetter>();
        directSetter->AnswerWith(std::move(direct));
        directSetter->WhileSetting(
            [this](std::int64_t offset) { log.push_back("direct " + std::to_string(offset)); });
        TElevatingClockSetter setter(std::move(directSetter), Calls());
        return setter.AdjustClock(offsetUs);
    }
};

// The direct outcome that makes the setter turn to the elevated step.
const TClockSetOutcome kNotHeld{TClockSetResult::NotPermitted, "ERROR_PRIVILEGE_NOT_HELD"};
const std::string kRunAs =
    "ShellExecuteEx runas C:\\Program Files\\Quorvel\\quorvel.exe --adjust-clock=-523000";

// Both a success and a plain failure of the direct setter are passed through unchanged, with no
// shell call.
TEST(ElevatingClockSetterTest, WithTheRightItSetsDirectlyAndAsksNothing) {
    for (const TClockSetOutcome& direct :
         {TClockSetOutcome{TClockSetResult::Set, {}},
          TClockSetOutcome{TClockSetResult::Failed, "SetLocalTime error 87"}}) {
        TRecordingShell shell;
        EXPECT_EQ(shell.Adjust(direct), direct);
        EXPECT_EQ(shell.log, std::vector<std::string>{"direct -523000"});
    }
}

TEST(ElevatingClockSetterTest, WithoutTheRightTheStepSetsAndItsExitCodeSays) {
    struct TCase {
        std::uint32_t exitCode;
        TClockSetResult result;
    };
    // The last code is none of the step's own exit codes, so it stands for a step that ended some
    // other way.
    for (const TCase c : {TCase{kStepExitSet, TClockSetResult::Set},
                          TCase{kStepExitNotPermitted, TClockSetResult::NotPermitted},
                          TCase{kStepExitSystemSynchronises, TClockSetResult::SystemSynchronises},
                          TCase{kStepExitRefusedArguments, TClockSetResult::StepRefusedCommandLine},
                          TCase{0xC000'0005, TClockSetResult::StepEndedUnexpectedly}}) {
        TRecordingShell shell;
        shell.exitCode = c.exitCode;
        EXPECT_EQ(shell.Adjust(kNotHeld).result, c.result) << c.exitCode;
        EXPECT_EQ(shell.log,
                  (std::vector<std::string>{"direct -523000", kRunAs, "Wait", "CloseHandle"}));
    }
}

// Each way the system can refuse to start the step has its own outcome,
// with the system's words; nothing is waited for.
TEST(ElevatingClockSetterTest, EachFailureToStartTheStepSaysWhy) {
    struct TCase {
        std::uint32_t error;
        TClockSetOutcome outcome;
    };
    // An error with no case of its own falls back to Failed, with the call's name and number as
    // the text.
    for (const TCase& c :
         {TCase{kErrorCancelled,
                {TClockSetResult::Cancelled,
                 {"ERROR_CANCELLED", "The operation was canceled by the user."}}},
          TCase{kErrorFileNotFound,
                {TClockSetResult::StepProgramMissing,
                 {"ERROR_FILE_NOT_FOUND", "The system cannot find the file specified."}}},
          TCase{kErrorAccessDenied,
                {TClockSetResult::StepAccessDenied, {"ERROR_ACCESS_DENIED", "Access is denied."}}},
          TCase{1'155, {TClockSetResult::Failed, "ShellExecuteExW error 1155"}}}) {
        TRecordingShell shell;
        shell.executeError = c.error;
        EXPECT_EQ(shell.Adjust(kNotHeld), c.outcome) << c.error;
        EXPECT_EQ(shell.log, (std::vector<std::string>{"direct -523000", kRunAs}));
    }
}

// A zero handle is neither waited for nor closed, while a handle whose wait fails is still closed.
TEST(ElevatingClockSetterTest, AStepThatCannotBeWaitedForIsAFailure) {
    TRecordingShell noProcess;
    noProcess.started = TProcessHandle{0};
    EXPECT_EQ(noProcess.Adjust(kNotHeld).result, TClockSetResult::Failed);
    EXPECT_EQ(noProcess.log, (std::vector<std::string>{"direct -523000", kRunAs}));

    TRecordingShell lost;
    lost.waitWorks = false;
    EXPECT_EQ(lost.Adjust(kNotHeld).result, TClockSetResult::Failed);
    EXPECT_EQ(lost.log.back(), "CloseHandle");
}

// The bound is checked before the shell is asked, so the log holds only the direct call.
// -kLargestStepOffsetUs itself is accepted, so the limit applies in both directions and includes
// its end.
TEST(ElevatingClockSetterTest, AnOffsetTheStepWouldRefuseAsksNoOne) {
    TRecordingShell shell;
    EXPECT_EQ(shell.Adjust(kNotHeld, kLargestStepOffsetUs + 1).result,
              TClockSetResult::OffsetOutOfRange);
    EXPECT_EQ(shell.log.size(), 1U);
    TRecordingShell atTheLimit;
    EXPECT_EQ(atTheLimit.Adjust(kNotHeld, -kLargestStepOffsetUs).result, TClockSetResult::Set);
}

} // namespace
} // namespace quorvel
