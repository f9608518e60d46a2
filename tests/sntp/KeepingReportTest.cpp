/*
 * Checks the sentence KeepingMessageText builds for each keeping report. A table of cases pairs a
 * report with the exact text expected for it; the report is built by the Linux or Windows helper
 * or written out in full. A separate sweep over every failure result checks the shape that all
 * failure texts share. Each case is a TWordsCase whose name both labels it in failure output and
 * names the generated test.
 */
#include "sntp/KeepingReport.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <set>
#include <string>

namespace quorvel {
namespace {

using enum TKeepingResult;
using TAction = TKeepingRequest::TAction;

struct TWordsCase {
    // Becomes the suffix of the generated test name, so it must be a valid identifier and unique
    // within the suite.
    const char* name;
    TKeepingReport report;
    std::string message;
};

// Lets gtest print a failing parameter as its case name instead of a byte dump of the struct.
void PrintTo(const TWordsCase& c, std::ostream* os) {
    *os << c.name;
}

// Builds a report with the final flag true, an empty host, a poll of 3600 seconds and no exit
// code. The expected Linux texts never mention a host or interval, so only the action, the result
// and the system's words vary between these cases.
TKeepingReport Linux(TAction action, TKeepingResult result, TSystemWords system = {}) {
    return {{action, {}, 3600}, {result, std::move(system), std::nullopt}, true};
}
// Builds a Keep request with the final flag false. The poll interval in seconds appears in the
// text: 3600 reads "every hour" and 7200 reads "every 2 hours". exitCode feeds the ToolFailed
// text.
TKeepingReport Windows(TKeepingResult result, std::string host = "pool.ntp.org",
                       std::optional<int> exitCode = std::nullopt, int pollS = 3600) {
    return {{TAction::Keep, std::move(host), pollS}, {result, {}, exitCode}, false};
}

class KeepingMessageTest : public ::testing::TestWithParam<TWordsCase> {};

TEST_P(KeepingMessageTest, SaysWhatCameOfItAndWhatToDoNext) {
    // Compares the whole string, so any change of wording, punctuation or quoting fails the
    // matching case.
    EXPECT_EQ(KeepingMessageText(GetParam().report), GetParam().message);
}

// The last argument names each instantiated test after its case's name field.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, KeepingMessageTest,
    ::testing::Values(
        TWordsCase{"KeptByTimedated", Linux(TAction::Keep, Done),
                   "Kept synchronised: the system's time service now synchronises this clock by "
                   "itself, from the servers it is configured with; \"Stop keeping "
                   "synchronised\" switches it off again"},
        TWordsCase{"KeptByWindowsTime", Windows(Done),
                   "Kept synchronised: the system's time service now synchronises this clock "
                   "from pool.ntp.org, every hour; \"Stop keeping synchronised\" puts its "
                   "earlier settings back"},
        TWordsCase{"KeptEveryTwoHours", Windows(Done, "pool.ntp.org", std::nullopt, 7200),
                   "Kept synchronised: the system's time service now synchronises this clock "
                   "from pool.ntp.org, every 2 hours; \"Stop keeping synchronised\" puts its "
                   "earlier settings back"},
        TWordsCase{"StoppedByTimedated", Linux(TAction::Stop, Done),
                   "Stopped: the system's automatic time synchronisation is off, and this clock "
                   "runs free; \"Keep synchronised\" switches it on again"},
        TWordsCase{"StoppedOnWindows",
                   {{TAction::Stop, {}, 3600}, {Done, {}, {}}, false},
                   "Stopped: the system's time service has its earlier settings back"},
        TWordsCase{"AlreadyOn", Linux(TAction::Keep, AlreadySo),
                   "Kept synchronised: the system's automatic time synchronisation was on "
                   "already"},
        TWordsCase{"AlreadyOff", Linux(TAction::Stop, AlreadySo),
                   "Stopped: the system's automatic time synchronisation was off already"},
        TWordsCase{"Refused", Linux(TAction::Stop, NotPermitted),
                   "Not stopped: permission refused"},
        TWordsCase{"NoTimeServiceInstalled",
                   Linux(TAction::Keep, NoTimeServiceInstalled,
                         {"org.freedesktop.timedate1.NoNTPSupport", "NTP not supported"}),
                   "Not kept: no time service is installed that could keep this clock "
                   "synchronised; install one (the package systemd-timesyncd or chrony) and try "
                   "again"},
        TWordsCase{"UnitDidNotStart",
                   Linux(TAction::Keep, ServiceDidNotStart,
                         {"org.freedesktop.systemd1.UnitMasked", "Unit chrony.service is masked."}),
                   "Not kept: the time service was switched on, but the service manager did not "
                   "start it: \"Unit chrony.service is masked.\"; it was left enabled, so it "
                   "starts with the next boot unless \"Stop keeping synchronised\" switches it "
                   "off"},
        TWordsCase{"NoServiceManager",
                   Linux(TAction::Keep, NoServiceManager,
                         {"System.Error.EHOSTUNREACH", "No route to host"}),
                   "Not kept: the time service could not reach the system's service manager: "
                   "\"No route to host\"; this is how the system was started (without systemd), "
                   "not a network fault"},
        TWordsCase{"ToolFailedWithItsCode", Windows(ToolFailed, "pool.ntp.org", 5),
                   "Not kept: w32tm.exe failed with exit code 5"},
        TWordsCase{"NtsServerChosen", Windows(NtsNotSupported, "time.cloudflare.com"),
                   "Not kept: time.cloudflare.com is reached through NTS, which Windows Time "
                   "cannot authenticate; choose one of the NTP pool zones instead"},
        TWordsCase{"FailedInTheSystemsWords",
                   Linux(TAction::Stop, Failed,
                         {"org.freedesktop.systemd1.UnitMasked", "Unit chrony.service is masked."}),
                   "Not stopped: the system's time service could not: \"Unit chrony.service is "
                   "masked.\""}),
    [](const ::testing::TestParamInfo<TWordsCase>& param) { return param.param.name; });

// Every reason in words of its own for either request, never the system's
// bare error name.
TEST(KeepingMessageTest, EveryReasonHasWordsOfItsOwn) {
    // Only the error name is checked for absence below; the message part may appear in the text.
    const TSystemWords words{"org.example.Error.Name", "what the system said"};
    for (const TAction action : {TAction::Keep, TAction::Stop}) {
        // seen starts empty for each action, so a Keep text and a Stop text may match each other,
        // but two texts for the same action may not.
        std::set<std::string> seen;
        // Walks the results by their integer values from NotPermitted to Failed, so it relies on
        // these being the first and last failure results in declaration order. A result declared
        // between them is checked without adding a case.
        for (int r = static_cast<int>(NotPermitted); r <= static_cast<int>(Failed); ++r) {
            // Every report carries a host, system words and exit code 3, so each result has
            // whatever inputs its text might quote.
            const TKeepingReport report{
                {action, "pool.ntp.org", 3600}, {static_cast<TKeepingResult>(r), words, 3}, false};
            const std::string text = KeepingMessageText(report);
            EXPECT_TRUE(text.starts_with(action == TAction::Keep ? "Not kept: " : "Not stopped: "))
                << text;
            EXPECT_EQ(text.find(words.name), std::string::npos) << text;
            // insert returns false in second when the text is already in the set, which flags two
            // results that share one sentence.
            EXPECT_TRUE(seen.insert(text).second) << "said twice: " << text;
        }
    }
}

} // namespace
} // namespace quorvel
