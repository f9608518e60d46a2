/*
 * Tests the elevated step that points Windows Time at a host. Covered are its command-line parser
 * with the matching parameter builder, the packing of each end into a process exit code and back,
 * and the keep and stop operations run against TFakeWindowsTime. A keep first records what it
 * found (writeBefore); only then does it write values, set the start type, start the service and
 * run w32tm. A stop puts that record back and clears it, so a second stop changes nothing.
 * Refusals from policy, service state or a missing tool are found before any write, and a failure
 * leaves the record in place for a later stop.
 */
#include "platform/win32/WindowsTimeKeepingStep.h"

#include "sntp/ClockSchedule.h"
#include "tests/support/FakeWindowsTime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

using test::TFakeWindowsTime;
using TAction = TKeepingRequest::TAction;

// The pool host at an hourly interval, the request most cases start from.
const TKeepingRequest kKeepPool{TAction::Keep, "0.pool.ntp.org", 3600};
// A stop carries no host and no interval.
const TKeepingRequest kStop{TAction::Stop, {}, 0};

TEST(WindowsTimeKeepingStepTest, TheLeastIntervalIsThePoolsSpacing) {
    // Ties the least interval the parser accepts, in seconds, to the default spacing of
    // TInternetClockTiming, in milliseconds. The cases below put it at 1800 s, since 1799 is
    // refused and 1800 accepted.
    EXPECT_EQ(kLeastKeepingPollIntervalS * 1000LL, TInternetClockTiming{}.regularSpacingMs);
}

TEST(WindowsTimeKeepingStepTest, ItsCommandLineTakesOneCheckedArgumentOnly) {
    struct TCase {
        std::vector<std::string> arguments;
        std::optional<TKeepingRequest> request;
    };
    // Accepted hosts are dotted labels of letters and digits with inner hyphens only. The interval
    // is plain decimal from 1800 to 604800. A sign, an empty or missing interval, an overflowing
    // number, a second argument, a repeated flag or an empty list each yield no request.
    const TCase cases[] = {
        {{"--windows-time-keep=0.pool.ntp.org,3600"}, kKeepPool},
        {{"--windows-time-keep=time-a.example,1800"},
         TKeepingRequest{TAction::Keep, "time-a.example", 1800}},
        {{"--windows-time-keep=ntp1,604800"}, TKeepingRequest{TAction::Keep, "ntp1", 604800}},
        {{"--windows-time-stop"}, kStop},
        // More often than the pool allows, or longer than a week.
        {{"--windows-time-keep=0.pool.ntp.org,1799"}, std::nullopt},
        {{"--windows-time-keep=0.pool.ntp.org,604801"}, std::nullopt},
        {{"--windows-time-keep=0.pool.ntp.org,99999999999"}, std::nullopt},
        {{"--windows-time-keep=0.pool.ntp.org,+3600"}, std::nullopt},
        {{"--windows-time-keep=0.pool.ntp.org,"}, std::nullopt},
        {{"--windows-time-keep=0.pool.ntp.org"}, std::nullopt},
        // Nothing of Windows Time's list syntax, nor anything a shell reads.
        {{"--windows-time-keep=a.example,0x1 b.example,3600"}, std::nullopt},
        {{"--windows-time-keep=a.example,b.example,3600"}, std::nullopt},
        {{"--windows-time-keep=a.example\",3600"}, std::nullopt},
        {{"--windows-time-keep=a_b.example,3600"}, std::nullopt},
        {{"--windows-time-keep=-a.example,3600"}, std::nullopt},
        {{"--windows-time-keep=a-.example,3600"}, std::nullopt},
        {{"--windows-time-keep=a..example,3600"}, std::nullopt},
        {{"--windows-time-keep=.a.example,3600"}, std::nullopt},
        {{"--windows-time-keep=a.example.,3600"}, std::nullopt},
        {{"--windows-time-keep=" + std::string(64, 'a') + ".example,3600"}, std::nullopt},
        {{"--windows-time-keep=" + std::string(254, 'a') + ",3600"}, std::nullopt},
        {{"--windows-time-keep=,3600"}, std::nullopt},
        {{"--windows-time-keep"}, std::nullopt},
        {{"--windows-time-stop=now"}, std::nullopt},
        {{"--windows-time-stop", "--windows-time-stop"}, std::nullopt},
        {{"--windows-time-keep=0.pool.ntp.org,3600", "--help"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const TCase& c : cases) {
        // Only the first argument is echoed on failure; for every accepted case it is the whole
        // line.
        const std::string line = c.arguments.empty() ? "" : c.arguments.front();
        EXPECT_EQ(KeepingRequestOf(c.arguments), c.request) << line;
        if (!c.arguments.empty()) {
            // Every non-empty case counts as a keeping command line, even refused ones such as the
            // repeated stop or a trailing --help: the shape is recognised before the request is
            // checked.
            EXPECT_TRUE(IsKeepingCommandLine(c.arguments)) << line;
        }
        if (c.request) {
            // KeepingParameters must rebuild the very argument that was parsed, so a request
            // crosses the elevation command line unchanged. The byte-by-byte narrowing compares as
            // intended only for the ASCII lines accepted here.
            const std::wstring parameters = KeepingParameters(*c.request);
            EXPECT_EQ(std::string(parameters.begin(), parameters.end()), line);
        }
    }
    // Two labels of 63 characters each pass, so 63 is the per-label limit that the 64-character
    // case exceeds.
    EXPECT_TRUE(IsKeepableHostName(std::string(63, 'a') + "." + std::string(63, 'b')));
    // The program's ordinary flags are not the step's, so IsKeepingCommandLine is false for them.
    EXPECT_FALSE(IsKeepingCommandLine({"--adjust-clock=5", "--keep-synchronised"}));
}

TEST(WindowsTimeKeepingStepTest, EveryEndSurvivesTheExitCode) {
    // Each end, packed by KeepingStepExitCode, must come back whole from KeepingStepEndOfExit,
    // including ToolFailed codes with the top bit set.
    const TKeepingStepEnd ends[] = {
        {TKeepingResult::Done, 0},
        {TKeepingResult::AlreadySo, 0},
        {TKeepingResult::StepRefusedCommandLine, 0},
        {TKeepingResult::PolicyOverrides, 0},
        {TKeepingResult::ServiceDisabled, 0},
        {TKeepingResult::ToolMissing, 0},
        {TKeepingResult::NoTimeService, 0},
        // w32tm's own codes, an HRESULT among them, whole.
        {TKeepingResult::ToolFailed, 1},
        {TKeepingResult::ToolFailed, 0x800705B4},
        {TKeepingResult::ToolFailed, 0xC0000005},
        {TKeepingResult::NotPermitted, 5},
        {TKeepingResult::Failed, 1058},
        {TKeepingResult::Failed, 0},
    };
    for (const TKeepingStepEnd& end : ends) {
        EXPECT_EQ(KeepingStepEndOfExit(KeepingStepExitCode(end)), end)
            << static_cast<int>(end.result) << " " << end.number;
    }
    // A crash of the step itself is not w32tm's.
    EXPECT_EQ(KeepingStepEndOfExit(0xC0000005),
              (TKeepingStepEnd{TKeepingResult::StepEndedUnexpectedly, 0xC0000005}));
    // Exit codes that no end packs into are read as the step ending unexpectedly, keeping the raw
    // code as the number.
    EXPECT_EQ(KeepingStepEndOfExit(99),
              (TKeepingStepEnd{TKeepingResult::StepEndedUnexpectedly, 99}));
    // OutcomeOfKeepingStep carries the tool's code into exitCode and renders it for the message in
    // uppercase hex with a 0x prefix.
    const TKeepingOutcome failed = OutcomeOfKeepingStep({TKeepingResult::ToolFailed, 0x800705B4});
    EXPECT_EQ(failed.exitCode, 0x800705B4);
    EXPECT_EQ(failed.system.message, "exit code 0x800705B4");
}

TEST(WindowsTimeKeepingStepTest, KeepPointsWindowsTimeAtTheHostAndStartsIt) {
    TFakeWindowsTime windows;
    // From the fake's defaults, a keep writes the host with ",0x9" appended, type NTP and the
    // request's interval, then sets the service to automatic start and running.
    EXPECT_EQ(KeepThroughWindowsTime(kKeepPool, windows.Calls()).result, TKeepingResult::Done);
    EXPECT_EQ(windows.values, (TW32TimeValues{"0.pool.ntp.org,0x9", "NTP", 3600}));
    EXPECT_EQ(windows.service, (TServiceState{kServiceAutoStart, true}));
    // writeBefore comes first, so a failure in any later change still leaves a record to restore.
    // w32tm's update and resync run only after the service is started.
    EXPECT_EQ(
        windows.changes,
        (std::vector<std::string>{"writeBefore", "writeValues 0.pool.ntp.org,0x9", "setStartType 2",
                                  "startService", "w32tm /config /update", "w32tm /resync"}));
}

TEST(WindowsTimeKeepingStepTest, StopPutsBackExactlyWhatTheFirstKeepFound) {
    struct TCase {
        const char* what;
        TW32TimeValues values;
        TServiceState service;
    };
    // The three cases are stock values with a stopped demand-start service, values absent
    // entirely, and custom values with a running auto-start service; stop must return each
    // exactly.
    const TCase cases[] = {
        {"Windows' defaults, the service stopped",
         {"time.windows.com,0x9", "NTP", 604'800},
         {kServiceDemandStart, false}},
        {"values that were not there", {}, {kServiceDemandStart, false}},
        {"a running service of its own start",
         {"ntp.example,0x1", "AllSync", 900},
         {kServiceAutoStart, true}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TFakeWindowsTime windows;
        windows.values = c.values;
        windows.service = c.service;
        ASSERT_EQ(KeepThroughWindowsTime(kKeepPool, windows.Calls()).result, TKeepingResult::Done);
        // A second keep moves the server; what the first found stays kept.
        const TKeepingRequest other{TAction::Keep, "2.pool.ntp.org", 7200};
        ASSERT_EQ(KeepThroughWindowsTime(other, windows.Calls()).result, TKeepingResult::Done);
        // KeptValues gives what a request writes, so the second keep's host and interval are now
        // in place while the record still holds the state from before the first keep.
        EXPECT_EQ(windows.values, KeptValues(other));
        ASSERT_TRUE(windows.before);
        EXPECT_EQ(*windows.before, (TW32TimeBefore{c.values, c.service}));

        // Cleared so the stop's own changes, and then the second stop's lack of them, can be told
        // apart.
        windows.changes.clear();
        EXPECT_EQ(StopKeepingThroughWindowsTime(windows.Calls()).result, TKeepingResult::Done);
        EXPECT_EQ(windows.values, c.values);
        EXPECT_EQ(windows.service, c.service);
        // Stop clears the record once it is restored, which is what makes the next stop AlreadySo.
        EXPECT_FALSE(windows.before);
        // Nothing more to put back.
        windows.changes.clear();
        EXPECT_EQ(StopKeepingThroughWindowsTime(windows.Calls()).result, TKeepingResult::AlreadySo);
        EXPECT_TRUE(windows.changes.empty());
    }
}

TEST(WindowsTimeKeepingStepTest, WhatForbidsKeepingIsFoundBeforeAnythingIsWritten) {
    struct TCase {
        const char* what;
        void (*arrange)(TFakeWindowsTime&);
        TKeepingResult result;
    };
    // Any policy value overrides, as does a policy switching the NTP client off. So do a disabled
    // or absent service and a missing w32tm, and a policy read failing with error 5 reports
    // NotPermitted.
    const TCase cases[] = {
        {"a policy's server",
         [](TFakeWindowsTime& w) { w.policy.values.ntpServer = "dc.corp,0x8"; },
         TKeepingResult::PolicyOverrides},
        {"a policy's type", [](TFakeWindowsTime& w) { w.policy.values.type = "NT5DS"; },
         TKeepingResult::PolicyOverrides},
        {"a policy's interval",
         [](TFakeWindowsTime& w) { w.policy.values.specialPollIntervalS = 60; },
         TKeepingResult::PolicyOverrides},
        {"a policy switching the client off",
         [](TFakeWindowsTime& w) { w.policy.ntpClientEnabled = 0; },
         TKeepingResult::PolicyOverrides},
        {"the service disabled",
         [](TFakeWindowsTime& w) {
             w.service = TServiceState{kServiceDisabled, false};
         },
         TKeepingResult::ServiceDisabled},
        {"no Windows Time", [](TFakeWindowsTime& w) { w.service.reset(); },
         TKeepingResult::NoTimeService},
        {"no w32tm", [](TFakeWindowsTime& w) { w.toolPresent = false; },
         TKeepingResult::ToolMissing},
        {"the policy unreadable", [](TFakeWindowsTime& w) { w.failing["readPolicy"] = 5; },
         TKeepingResult::NotPermitted},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TFakeWindowsTime windows;
        c.arrange(windows);
        // Copied after arranging, so the comparisons below catch only changes that keeping itself
        // makes.
        const TFakeWindowsTime untouched = windows;
        // KeepingRefusal is the check alone. value_or turns an unexpected nullopt into a default
        // end, so a missing refusal shows as a wrong result rather than a bad dereference.
        EXPECT_EQ(KeepingRefusal(windows.Calls()).value_or(TKeepingStepEnd{}).result, c.result);
        // Keeping must reach the same refusal by itself and write nothing.
        EXPECT_EQ(KeepThroughWindowsTime(kKeepPool, windows.Calls()).result, c.result);
        EXPECT_TRUE(windows.changes.empty());
        EXPECT_EQ(windows.values, untouched.values);
        EXPECT_EQ(windows.service, untouched.service);
    }
    TFakeWindowsTime allowed;
    // A policy that explicitly enables the client is no reason to refuse.
    allowed.policy.ntpClientEnabled = 1;
    EXPECT_EQ(KeepingRefusal(allowed.Calls()), std::nullopt);
}

TEST(WindowsTimeKeepingStepTest, AFailureAfterTheFirstWriteLeavesWhatStopPutsBack) {
    struct TCase {
        const char* what;
        void (*arrange)(TFakeWindowsTime&);
        TKeepingStepEnd end;
    };
    const TCase cases[] = {
        {"w32tm's update",
         [](TFakeWindowsTime& w) { w.toolExitCodes["/config /update"] = 0x80070426; },
         {TKeepingResult::ToolFailed, 0x80070426}},
        {"w32tm's resync",
         [](TFakeWindowsTime& w) { w.toolExitCodes["/resync"] = 0x800705B4; },
         {TKeepingResult::ToolFailed, 0x800705B4}},
        {"the service's start",
         [](TFakeWindowsTime& w) { w.failing["startService"] = 1058; },
         {TKeepingResult::Failed, 1058}},
        {"the values' write",
         [](TFakeWindowsTime& w) { w.failing["writeValues"] = 5; },
         {TKeepingResult::NotPermitted, 5}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TFakeWindowsTime windows;
        // Copied before arranging, so it holds the fake's defaults that the later stop must
        // restore.
        const TFakeWindowsTime untouched = windows;
        c.arrange(windows);
        // The end carries the failing call's code: w32tm's exit code as ToolFailed, a service
        // start error as Failed, and error 5 from the values' write as NotPermitted.
        EXPECT_EQ(KeepThroughWindowsTime(kKeepPool, windows.Calls()), c.end);
        // Clearing the injected failures lets the stop run through and prove the record was
        // written before the failure.
        windows.failing.clear();
        windows.toolExitCodes.clear();
        EXPECT_EQ(StopKeepingThroughWindowsTime(windows.Calls()).result, TKeepingResult::Done);
        EXPECT_EQ(windows.values, untouched.values);
        EXPECT_EQ(windows.service, untouched.service);
    }
}

TEST(WindowsTimeKeepingStepTest, AStopThatFailsKeepsWhatItHasStillToPutBack) {
    TFakeWindowsTime windows;
    windows.service = TServiceState{kServiceAutoStart, true};
    ASSERT_EQ(KeepThroughWindowsTime(kKeepPool, windows.Calls()).result, TKeepingResult::Done);
    // The stop's own w32tm update fails after its writes, yet the record must survive so the stop
    // can be retried.
    windows.toolExitCodes["/config /update"] = 0x80070426;
    EXPECT_EQ(StopKeepingThroughWindowsTime(windows.Calls()),
              (TKeepingStepEnd{TKeepingResult::ToolFailed, 0x80070426}));
    EXPECT_TRUE(windows.before);
    // A stop that finds w32tm gone reports ToolMissing and still keeps the record.
    windows.toolPresent = false;
    EXPECT_EQ(StopKeepingThroughWindowsTime(windows.Calls()).result, TKeepingResult::ToolMissing);
    EXPECT_TRUE(windows.before);
}

TEST(WindowsTimeKeepingStepTest, TheStepRefusesABadCommandLineBeforeAnyCall) {
    TFakeWindowsTime windows;
    // An interval of 60 s is below the least, so the step exits with the refused-arguments code
    // and makes no change.
    EXPECT_EQ(RunKeepingStep({"--windows-time-keep=a.example,60"}, windows.Calls()),
              kKeepingExitRefusedArguments);
    EXPECT_TRUE(windows.changes.empty());
    // The same fake carries state across these calls: the keep writes a record, the first stop
    // puts it back, and the second stop finds nothing to put back.
    EXPECT_EQ(RunKeepingStep({"--windows-time-keep=a.example,3600"}, windows.Calls()),
              kKeepingExitDone);
    EXPECT_EQ(RunKeepingStep({"--windows-time-stop"}, windows.Calls()), kKeepingExitDone);
    EXPECT_EQ(RunKeepingStep({"--windows-time-stop"}, windows.Calls()), kKeepingExitAlreadySo);
}

} // namespace
} // namespace quorvel
