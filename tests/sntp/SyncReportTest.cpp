/*
 * Tests SyncMessageText and LastClockSetLine, which tell in one line what came of a clock setting.
 * Each case builds a TSyncReport through With, from a set result, an offset in seconds and
 * optionally the system's own words, then compares the whole message. A further test walks the
 * refusal results and requires each to have a distinct message that never shows the system's error
 * name. The refusals decided by the program itself must not repeat the system's message either.
 */
#include "sntp/SyncReport.h"

#include "tests/sntp/NtpTestTime.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <set>
#include <string>

namespace quorvel {
namespace {

// One second as a fraction of a day, to turn offsets given in seconds into the days a report
// holds.
constexpr double kSecondDays = 1.0 / kSecondsPerDay;

struct TMessageCase {
    const char* name;
    TSyncReport report;
    std::string message;
};

void PrintTo(const TMessageCase& c, std::ostream* os) {
    *os << c.name;
}

TSyncReport With(TClockSetResult result, double offsetSeconds, TSystemWords system = {}) {
    // The offset is stored in days, so 0.5 s becomes 0.5 / 86400.
    return {TClockSetOutcome{result, std::move(system)}, offsetSeconds * kSecondDays};
}

class SyncMessageTest : public ::testing::TestWithParam<TMessageCase> {};

TEST_P(SyncMessageTest, SaysInOneLineWhatCameOfTheClick) {
    EXPECT_EQ(SyncMessageText(GetParam().report), GetParam().message);
}

// A positive offset reads as slow and a negative one as fast, to three decimals: 0.5234 gives
// "0.523 s slow" and -2.0 gives "2.000 s fast". 0.0004 would show as 0.000, so it is told as less
// than 0.001 s off. Some refusals quote the system's message, as SystemCouldNotSet does, while
// NotPermitted gives its own words only. A report with no outcome speaks of no usable reply
// whatever its offset.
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
                         // authenticated is set after With, which leaves its default; the other
                         // Set cases show that default told as unauthenticated.
                         report.authenticated = true;
                         return report;
                     }(),
                     "Clock set, authenticated: it was 0.523 s slow"},
        TMessageCase{"SetWhenAlmostRight", With(TClockSetResult::Set, 0.0004),
                     "Clock set, unauthenticated: it was less than 0.001 s off"},
        TMessageCase{"SystemSynchronises",
                     With(TClockSetResult::SystemSynchronises, 0.5,
                          "org.freedesktop.timedate1.AutomaticTimeSyncEnabled"),
                     "Not set: the system's automatic time synchronisation is on, and it takes "
                     "no manual setting meanwhile"},
        TMessageCase{"NotPermitted",
                     With(TClockSetResult::NotPermitted, 0.5,
                          {"org.freedesktop.DBus.Error.AccessDenied", "Permission denied"}),
                     "Not set: permission refused"},
        TMessageCase{"SystemCouldNotSet",
                     With(TClockSetResult::SystemCouldNotSet, 0.5,
                          {"org.freedesktop.DBus.Error.AccessDenied",
                           "Failed to set local time: Operation not permitted"}),
                     "Not set: the system was allowed to set the clock but could not: \"Failed "
                     "to set local time: Operation not permitted\""},
        TMessageCase{"PermissionWaitExpired", With(TClockSetResult::PermissionWaitExpired, 0.5),
                     "Not set: the request for permission was not answered within the 25 s the "
                     "system waits; click again to retry"},
        TMessageCase{"NoAnswer", With(TClockSetResult::NoAnswer, 0.5),
                     "Not set: the time service did not answer within 30 s"},
        TMessageCase{"FailedInTheSystemsWords",
                     With(TClockSetResult::Failed, 0.5, {"System.Error.EIO", "Input/output error"}),
                     "Not set: the system could not set the clock: \"Input/output error\""},
        // The service manager's faults, which are no network's.
        TMessageCase{
            "NoServiceManager",
            With(TClockSetResult::NoServiceManager, 0.5,
                 {"System.Error.EHOSTUNREACH", "Failed to update context: No route to host"}),
            "Not set: the time service could not reach the system's service manager: \"Failed "
            "to update context: No route to host\"; this is how the system was started (without "
            "systemd), not a network fault"},
        TMessageCase{"ServiceManagerNoAnswer",
                     With(TClockSetResult::ServiceManagerNoAnswer, 0.5,
                          {"org.freedesktop.DBus.Error.Timeout",
                           "Failed to update context: Connection timed out"}),
                     "Not set: the system's service manager did not answer the time service "
                     "within the 25 s it waits; the fault lies with the service manager, not the "
                     "network"},
        TMessageCase{"PolkitStoppedMidCall", With(TClockSetResult::PermissionServiceStopped, 0.5),
                     "Not set: the service that grants permission (polkit) stopped while it "
                     "decided; click again to retry"},
        TMessageCase{"FailedWithANameAlone", With(TClockSetResult::Failed, 0.5, "EINVAL"),
                     "Not set: the system could not set the clock: \"EINVAL\""},
        TMessageCase{"FailedWithoutAWord", With(TClockSetResult::Failed, 0.5),
                     "Not set: the system could not set the clock"},
        TMessageCase{"OurOwnLimit", With(TClockSetResult::OffsetOutOfRange, 20 * 366 * 86'400.0),
                     "Not set: the server's time is more than ten years from this clock's, "
                     "further than this program ever moves a clock; nothing was asked of the "
                     "system"},
        TMessageCase{"AnotherSettingUnderWay", With(TClockSetResult::AnotherSettingUnderWay, 2.0),
                     "Not set: another setting of this clock by Quorvel is still under way; "
                     "nothing more was set"},
        TMessageCase{"NoUsableReply", TSyncReport{std::nullopt, 0},
                     "Not set: no usable reply from the server"}),
    [](const ::testing::TestParamInfo<TMessageCase>& param) { return param.param.name; });

// Every reason in words of its own, none of them the system's bare error
// name, and the system's words never given to a refusal of our own.
TEST(SyncMessageTest, EveryReasonHasWordsOfItsOwn) {
    // Made-up words, so any leak of the name or the message into a text is plain to find.
    const TSystemWords words{"org.example.Error.Name", "what the system said"};
    std::set<std::string> seen;
    // Walks every result whose value lies from SystemSynchronises to Failed, so each refusal in
    // that range needs a message that fits these rules.
    for (int r = static_cast<int>(TClockSetResult::SystemSynchronises);
         r <= static_cast<int>(TClockSetResult::Failed); ++r) {
        const auto result = static_cast<TClockSetResult>(r);
        const std::string text = SyncMessageText(With(result, 0.5, words));
        EXPECT_TRUE(text.starts_with("Not set: ")) << text;
        EXPECT_EQ(text.find(words.name), std::string::npos) << text;
        // insert's second is false when the text was seen before, so two results sharing a message
        // fail here.
        EXPECT_TRUE(seen.insert(text).second) << "said twice: " << text;
        if (result == TClockSetResult::OffsetOutOfRange ||
            result == TClockSetResult::StepRefusedCommandLine ||
            result == TClockSetResult::AnotherSettingUnderWay) {
            // These three must leave out the system's message too, even though the report carries
            // one.
            EXPECT_EQ(text.find(words.message), std::string::npos) << text;
        }
    }
}

TEST(LastClockSetLineTest, TellsWhenAndByHowMuch) {
    // 10 March 2024 at 14:03:07.400; the line shows whole seconds only, with the offset in the
    // same words as the sync messages.
    const TDateTime at = test::TLocalTime{{2024, 3, 10}, 14, 3, 7, 400}.Value();
    EXPECT_EQ(LastClockSetLine({at, 0.523 * kSecondDays}, TDateTimeFormatSettings{}),
              "Clock last set 3/10/2024 14:03:07, it was 0.523 s slow");
}

} // namespace
} // namespace quorvel
