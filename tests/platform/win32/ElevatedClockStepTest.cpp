/*
 * Tests the elevated clock step. AdjustClockParameters writes the "--adjust-clock=" command line
 * and AdjustClockOffset reads it back. StepExitCode and OutcomeOfStepExit carry a TClockSetResult
 * across the process exit code. RunAdjustClockStep parses the line, calls the clock setter once
 * and announces only a set clock.
 */
#include "platform/win32/ElevatedClockStep.h"
#include "tests/support/Fakes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// The bound's value, 315619200000000 microseconds, is 315'619'200 seconds, or 3653 days of 86'400
// seconds.
constexpr std::int64_t kTenYearsUs = kLargestStepOffsetUs;

struct TArgumentsCase {
    const char* name;
    std::vector<std::string> arguments;
    // No value means the command line is refused.
    std::optional<std::int64_t> offsetUs;
};

class AdjustClockArgumentsTest : public ::testing::TestWithParam<TArgumentsCase> {};

TEST_P(AdjustClockArgumentsTest, TakesExactlyTheOptionAndASignedDecimalWithinTenYears) {
    const TArgumentsCase& c = GetParam();
    EXPECT_EQ(AdjustClockOffset(c.arguments), c.offsetUs);
    // Every line that names the option is the step's, good or not: none starts the window.
    EXPECT_TRUE(IsAdjustClockCommandLine(c.arguments) || c.arguments.empty());
}

// Only one argument is taken: the exact option name, "=", at most one sign, then decimal digits.
// Leading zeros are allowed and both ten-year bounds are inclusive. A value past 64 bits is
// refused rather than wrapped.
INSTANTIATE_TEST_SUITE_P(
    Forms, AdjustClockArgumentsTest,
    ::testing::Values(
        TArgumentsCase{"Positive", {"--adjust-clock=1500000"}, 1'500'000},
        TArgumentsCase{"Negative", {"--adjust-clock=-523000"}, -523'000},
        TArgumentsCase{"PlusSign", {"--adjust-clock=+2"}, 2},
        TArgumentsCase{"Zero", {"--adjust-clock=0"}, 0},
        TArgumentsCase{"LeadingZeros", {"--adjust-clock=-007"}, -7},
        TArgumentsCase{"TenYearsAhead", {"--adjust-clock=315619200000000"}, kTenYearsUs},
        TArgumentsCase{"TenYearsBack", {"--adjust-clock=-315619200000000"}, -kTenYearsUs},
        TArgumentsCase{"JustOverTenYears", {"--adjust-clock=315619200000001"}, std::nullopt},
        TArgumentsCase{
            "BeyondSixtyFourBits", {"--adjust-clock=99999999999999999999"}, std::nullopt},
        TArgumentsCase{"NoArguments", {}, std::nullopt},
        TArgumentsCase{"NoValue", {"--adjust-clock="}, std::nullopt},
        TArgumentsCase{"NoEquals", {"--adjust-clock"}, std::nullopt},
        TArgumentsCase{"ValueApart", {"--adjust-clock", "5"}, std::nullopt},
        TArgumentsCase{"SignAlone", {"--adjust-clock=-"}, std::nullopt},
        TArgumentsCase{"TwoSigns", {"--adjust-clock=+-5"}, std::nullopt},
        TArgumentsCase{"Fraction", {"--adjust-clock=1.5"}, std::nullopt},
        TArgumentsCase{"Exponent", {"--adjust-clock=1e6"}, std::nullopt},
        TArgumentsCase{"Hexadecimal", {"--adjust-clock=0x10"}, std::nullopt},
        TArgumentsCase{"LeadingSpace", {"--adjust-clock= 5"}, std::nullopt},
        TArgumentsCase{"TrailingSpace", {"--adjust-clock=5 "}, std::nullopt},
        TArgumentsCase{"TrailingText", {"--adjust-clock=5s"}, std::nullopt},
        TArgumentsCase{"OtherName", {"--adjust-clocks=5"}, std::nullopt},
        TArgumentsCase{"AnythingMore", {"--adjust-clock=5", "--help"}, std::nullopt},
        TArgumentsCase{"AnythingBefore", {"-platform", "--adjust-clock=5"}, std::nullopt},
        TArgumentsCase{"Twice", {"--adjust-clock=5", "--adjust-clock=5"}, std::nullopt}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ElevatedClockStepTest, TheCommandLineItWritesIsTheOneItTakes) {
    for (const std::int64_t offsetUs :
         {std::int64_t{0}, std::int64_t{-1}, kTenYearsUs, -kTenYearsUs}) {
        const std::wstring parameters = AdjustClockParameters(offsetUs);
        // The wide line is narrowed character by character, which keeps it intact because it holds
        // only ASCII.
        EXPECT_EQ(AdjustClockOffset({std::string(parameters.begin(), parameters.end())}), offsetUs);
    }
    // A negative offset is written with a minus sign and no digit grouping.
    EXPECT_EQ(AdjustClockParameters(-1'500'000), L"--adjust-clock=-1500000");
}

TEST(ElevatedClockStepTest, OtherCommandLinesAreNotTheSteps) {
    EXPECT_FALSE(IsAdjustClockCommandLine({}));
    EXPECT_FALSE(IsAdjustClockCommandLine({"--help"}));
    EXPECT_FALSE(IsAdjustClockCommandLine({"-platform", "offscreen"}));
}

// Every result but OffsetOutOfRange survives the round trip. That one shares
// kStepExitRefusedArguments and so comes back as StepRefusedCommandLine.
TEST(ElevatedClockStepTest, EveryResultCrossesTheExitCodeUnchanged) {
    for (const TClockSetResult result :
         {TClockSetResult::Set, TClockSetResult::SystemSynchronises, TClockSetResult::NotPermitted,
          TClockSetResult::Cancelled, TClockSetResult::NoTimeService, TClockSetResult::Failed,
          TClockSetResult::StepRefusedCommandLine}) {
        EXPECT_EQ(OutcomeOfStepExit(StepExitCode(result)).result, result);
    }
    // Set is exit code 0.
    EXPECT_EQ(StepExitCode(TClockSetResult::Set), 0U);
    EXPECT_EQ(StepExitCode(TClockSetResult::OffsetOutOfRange), kStepExitRefusedArguments);
}

// Each code has its own meaning; one the step never gives (a crash's
// status) is told as that, with the code, never as the system's refusal.
TEST(ElevatedClockStepTest, EachExitCodeHasItsOwnOutcome) {
    struct TCase {
        std::uint32_t exitCode;
        TClockSetOutcome outcome;
    };
    // NotPermitted carries the system error's name and message. Codes the step never gives, such
    // as 1, are shown as eight uppercase hexadecimal digits.
    for (const TCase& c :
         {TCase{kStepExitSet, {TClockSetResult::Set, {}}},
          TCase{kStepExitRefusedArguments, {TClockSetResult::StepRefusedCommandLine, {}}},
          TCase{kStepExitSystemSynchronises, {TClockSetResult::SystemSynchronises, {}}},
          TCase{kStepExitNotPermitted,
                {TClockSetResult::NotPermitted,
                 {"ERROR_PRIVILEGE_NOT_HELD", "A required privilege is not held by the client."}}},
          TCase{kStepExitCancelled, {TClockSetResult::Cancelled, {}}},
          TCase{kStepExitNoWay, {TClockSetResult::NoTimeService, {}}},
          TCase{kStepExitFailed, {TClockSetResult::Failed, {}}},
          TCase{1U, {TClockSetResult::StepEndedUnexpectedly, "exit code 0x00000001"}},
          TCase{0xC000'0005U, {TClockSetResult::StepEndedUnexpectedly, "exit code 0xC0000005"}}}) {
        EXPECT_EQ(OutcomeOfStepExit(c.exitCode), c.outcome) << c.exitCode;
    }
}

// Whatever the setter answers, it receives exactly one call with the parsed offset, but only Set
// runs the announcement.
TEST(ElevatedClockStepTest, AStepSetsOnceAndAnnouncesOnlyWhatItSet) {
    struct TCase {
        TClockSetResult answer;
        std::uint32_t exitCode;
        int announcements;
    };
    for (const TCase c : {TCase{TClockSetResult::Set, kStepExitSet, 1},
                          TCase{TClockSetResult::NotPermitted, kStepExitNotPermitted, 0},
                          TCase{TClockSetResult::Failed, kStepExitFailed, 0}}) {
        // The setter gives the answer it is built with and records each offset it is called with,
        // read back by Calls().
        test::TRecordingClockSetter setter(c.answer);
        int announcements = 0;
        EXPECT_EQ(RunAdjustClockStep({"--adjust-clock=-250000"}, setter,
                                     [&announcements] { ++announcements; }),
                  c.exitCode);
        EXPECT_EQ(setter.Calls(), std::vector<std::int64_t>{-250'000});
        EXPECT_EQ(announcements, c.announcements);
    }
}

// An extra argument refuses the whole line, so the step exits with kStepExitRefusedArguments
// before the setter is called or anything is announced.
TEST(ElevatedClockStepTest, ARefusedCommandLineSetsNothing) {
    test::TRecordingClockSetter setter(TClockSetResult::Set);
    int announcements = 0;
    EXPECT_EQ(RunAdjustClockStep({"--adjust-clock=5", "more"}, setter,
                                 [&announcements] { ++announcements; }),
              kStepExitRefusedArguments);
    EXPECT_TRUE(setter.Calls().empty());
    EXPECT_EQ(announcements, 0);
}

} // namespace
} // namespace quorvel
