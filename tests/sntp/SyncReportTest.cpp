#include "sntp/SyncReport.h"

#include "tests/sntp/NtpTestTime.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace quorvel {
namespace {

constexpr double kSecondDays = 1.0 / kSecondsPerDay;

struct TMessageCase {
    const char* name;
    TSyncReport report;
    std::string message;
};

void PrintTo(const TMessageCase& c, std::ostream* os) {
    *os << c.name;
}

TSyncReport With(TClockSetResult result, double offsetSeconds, std::string detail = {}) {
    return {TClockSetOutcome{result, std::move(detail)}, offsetSeconds * kSecondDays};
}

class SyncMessageTest : public ::testing::TestWithParam<TMessageCase> {};

TEST_P(SyncMessageTest, SaysInOneLineWhatCameOfTheClick) {
    EXPECT_EQ(SyncMessageText(GetParam().report), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, SyncMessageTest,
    ::testing::Values(
        TMessageCase{"SetWhenSlow", With(TClockSetResult::Set, 0.5234),
                     "Clock set, unauthenticated: it was 0.523 s slow"},
        TMessageCase{"SetWhenFast", With(TClockSetResult::Set, -2.0),
                     "Clock set, unauthenticated: it was 2.000 s fast"},
        TMessageCase{"SetFromAnAuthenticatedReply",
                     [] {
                         TSyncReport report = With(TClockSetResult::Set, 0.5234);
                         report.authenticated = true;
                         return report;
                     }(),
                     "Clock set, authenticated: it was 0.523 s slow"},
        TMessageCase{"SetWhenAlmostRight", With(TClockSetResult::Set, 0.0004),
                     "Clock set, unauthenticated: it was less than 0.001 s off"},
        TMessageCase{"SystemSynchronises",
                     With(TClockSetResult::SystemSynchronises, 0.5,
                          "org.freedesktop.timedate1.AutomaticTimeSyncEnabled"),
                     "Not set: the system keeps this clock synchronised itself"},
        TMessageCase{"NotPermitted", With(TClockSetResult::NotPermitted, 0.5, "EPERM"),
                     "Not set: permission refused"},
        TMessageCase{"Cancelled", With(TClockSetResult::Cancelled, 0.5), "Not set: cancelled"},
        TMessageCase{"NoWay", With(TClockSetResult::NoWay, 0.5),
                     "Not set: this system offers no way to set the clock without the right to"},
        TMessageCase{"FailedWithTheSystemsWord", With(TClockSetResult::Failed, 0.5, "EINVAL"),
                     "Not set: the system could not set the clock (EINVAL)"},
        TMessageCase{"FailedWithoutAWord", With(TClockSetResult::Failed, 0.5),
                     "Not set: the system could not set the clock"},
        TMessageCase{"NoUsableReply", TSyncReport{std::nullopt, 0},
                     "Not set: no usable reply from the server"}),
    [](const ::testing::TestParamInfo<TMessageCase>& param) { return param.param.name; });

TEST(LastClockSetLineTest, TellsWhenAndByHowMuch) {
    const TDateTime at = test::TLocalTime{{2024, 3, 10}, 14, 3, 7, 400}.Value();
    EXPECT_EQ(LastClockSetLine({at, 0.523 * kSecondDays}, TDateTimeFormatSettings{}),
              "Clock last set 3/10/2024 14:03:07, it was 0.523 s slow");
}

} // namespace
} // namespace quorvel
