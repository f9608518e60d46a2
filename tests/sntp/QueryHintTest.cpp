/*
 * Checks the one-line hints built from a query's summary: QueryHintText for each query result
 * (usable reply, silence, rejected replies, unusable reply, kiss codes, errors), the offset with
 * its error bound, the user's date and time settings, and the texts for held-back requests, unused
 * state folders and waiting readouts. Most cases start from one Summary whose reply has stratum 2,
 * a 23 ms round trip and a 312 ms offset, and change one field through With. The expected strings
 * are built from shared pieces, so each case shows only what it alters.
 */
#include "sntp/QueryHint.h"

#include "tests/sntp/NtpTestTime.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Milliseconds are multiplied by this to give the day-based values that the summary's Days fields
// hold.
constexpr double kMsDays = test::kOneMsDays;
constexpr TIPAddress kServer = MakeIPv4Address(192, 0, 2, 7);
// Both times are read back in each hint's tail, kTimes, in the default settings' format.
const TDateTime kAsked = test::TLocalTime{{2024, 3, 10}, 14, 3, 7, 400}.Value();
const TDateTime kNext = test::TLocalTime{{2024, 3, 10}, 14, 33, 52, 0}.Value();
// The tail of every hint whose summary still has both times; the Deny case drops nextAt and ends
// differently.
constexpr const char* kTimes = "; asked 3/10/2024 14:03:07, next 3/10/2024 14:33:52";

// Builds a baseline summary for the given result; the reply is filled even for NoReply, Error and
// Kiss results, and the expected texts show which parts each result's text uses.
TQuerySummary Summary(TQueryResult result) {
    TQuerySummary summary;
    summary.host = "europe.pool.test";
    summary.server = kServer;
    summary.result = result;
    // emplace creates the reply, so the following lines can set its fields through the arrow.
    summary.reply.emplace().stratum = 2;
    summary.reply->roundTripDays = 23 * kMsDays;
    // Negative, so the hint calls the local clock fast by 0.312 s.
    summary.reply->offsetDays = -312 * kMsDays;
    // With the round trip's half, 14 ms all told.
    summary.reply->rootDelayDays = 2 * kMsDays;
    summary.reply->rootDispersionDays = 1.5 * kMsDays;
    summary.askedAt = kAsked;
    summary.nextAt = kNext;
    return summary;
}

struct THintCase {
    const char* name;
    TQuerySummary summary;
    std::string expected;
};

void PrintTo(const THintCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

// Takes the summary by value, so each case changes a fresh copy and the baseline stays the same
// for the others.
TQuerySummary With(TQuerySummary summary, auto change) {
    change(summary);
    return summary;
}

class QueryHintTest : public ::testing::TestWithParam<THintCase> {};

TEST_P(QueryHintTest, TellsWhatTheLatestQueryFound) {
    // Default-constructed settings give the month/day/year, 24-hour form seen in kTimes.
    EXPECT_EQ(QueryHintText(GetParam().summary, TDateTimeFormatSettings{}), GetParam().expected);
}

// Shared opening of a usable reply's text; kPlain ends it when the reply has no authenticatedBy.
const std::string kReply = "europe.pool.test (192.0.2.7), stratum 2, round trip 23 ms, ";
const std::string kPlain = ", not authenticated (plain NTP)";

INSTANTIATE_TEST_SUITE_P(
    Summaries, QueryHintTest,
    ::testing::Values(
        THintCase{"LocalClockFast", Summary(TQueryResult::Usable),
                  kReply + "local clock 0.312 s fast (± 0.014 s)" + kPlain + kTimes},
        THintCase{"Authenticated",
                  With(Summary(TQueryResult::Usable),
                       [](TQuerySummary& s) { s.reply->authenticatedBy = "nts.example"; }),
                  kReply +
                      "local clock 0.312 s fast (± 0.014 s), authenticated (NTS), "
                      "certificate of nts.example verified" +
                      kTimes},
        THintCase{"LocalClockSlow",
                  With(Summary(TQueryResult::Usable),
                       [](TQuerySummary& s) { s.reply->offsetDays = 1500 * kMsDays; }),
                  kReply + "local clock 1.500 s slow (± 0.014 s)" + kPlain + kTimes},
        // Its size is doubt as much as a positive one's: 2 + 1 + 1.5 ms.
        THintCase{"NegativeRoundTrip",
                  With(Summary(TQueryResult::Usable),
                       [](TQuerySummary& s) { s.reply->roundTripDays = -4 * kMsDays; }),
                  "europe.pool.test (192.0.2.7), stratum 2, round trip 0 ms, local clock 0.312 s "
                  "fast (± 0.005 s)" +
                      kPlain + kTimes},
        THintCase{"Silence", Summary(TQueryResult::NoReply),
                  "No reply from europe.pool.test (192.0.2.7)" + std::string(kTimes)},
        // Replies that did not verify are a forgery or a faulty server, not silence.
        // Each reason is told, with how many replies had it.
        THintCase{"OneReplyFailedAuthentication",
                  With(Summary(TQueryResult::NoReply),
                       [](TQuerySummary& s) { s.rejected.Count(TAuthenticity::TagMismatch); }),
                  "1 reply from europe.pool.test (192.0.2.7) failed authentication (1 its "
                  "authenticator does not verify)" +
                      std::string(kTimes)},
        THintCase{"RepliesFailedAuthentication",
                  With(Summary(TQueryResult::NoReply),
                       [](TQuerySummary& s) {
                           // Four rejections of three kinds: the text gives the total, 4, then
                           // each reason with its count in the order shown, 1, 2 and 1; a single
                           // rejection is told as 1 reply.
                           s.rejected.Count(TAuthenticity::OtherRequest);
                           s.rejected.Count(TAuthenticity::TagMismatch);
                           s.rejected.Count(TAuthenticity::TagMismatch);
                           // An oversized reply is counted among the authentication failures too,
                           // and told as cut.
                           s.rejected.Count(TReplyRejection::Oversized);
                       }),
                  "4 replies from europe.pool.test (192.0.2.7) failed authentication (1 it "
                  "carries another request's identifier, or none, 2 its authenticator does not "
                  "verify, 1 cut: longer than any reply to the request)" +
                      std::string(kTimes)},
        // A NAK is the server's word that it no longer knows our cookies.
        THintCase{"CookiesRefused",
                  With(Summary(TQueryResult::NoReply),
                       [](TQuerySummary& s) {
                           // With an authentication failure set, its message follows the host and
                           // address in place of No reply, and the rejected count is not told.
                           s.rejected.Count(TAuthenticity::CookieRefused);
                           s.authentication = TAuthenticationFailure{
                               TAuthenticationProblem::CookiesRefused,
                               "nts.test no longer accepts our NTS cookies (NAK): the next query "
                               "makes a new key exchange"};
                       }),
                  "europe.pool.test (192.0.2.7): nts.test no longer accepts our NTS cookies "
                  "(NAK): the next query makes a new key exchange" +
                      std::string(kTimes)},
        THintCase{"SilenceWithItsReason",
                  With(Summary(TQueryResult::NoReply),
                       [](TQuerySummary& s) {
                           // Here no reply was rejected, so the text is No reply followed by the
                           // failure's message after a semicolon.
                           s.authentication = TAuthenticationFailure{
                               TAuthenticationProblem::NtpServerSilent,
                               "the NTP server ntp.test that nts.test named does not answer, "
                               "with new keys either"};
                       }),
                  "No reply from europe.pool.test (192.0.2.7); the NTP server ntp.test that "
                  "nts.test named does not answer, with new keys either" +
                      std::string(kTimes)},
        // The address that answered, an IPv6 one in brackets: its colons
        // would otherwise run into the text around it.
        THintCase{"IPv6Server",
                  With(Summary(TQueryResult::Usable),
                       [](TQuerySummary& s) {
                           // The run of zero groups is written as :: in the expected text.
                           s.server = MakeIPv6Address({0x2001, 0xdb8, 0, 0, 0, 0, 0, 0x123});
                       }),
                  "europe.pool.test ([2001:db8::123]), stratum 2, round trip 23 ms, local clock "
                  "0.312 s fast (± 0.014 s)" +
                      kPlain + kTimes},
        THintCase{"Unusable",
                  With(Summary(TQueryResult::Unusable),
                       [](TQuerySummary& s) {
                           // Stratum 16 appears in the text together with the reason the reply is
                           // unusable.
                           s.reply->stratum = 16;
                           s.reply->unusable = TUnusableReply::StratumOutOfRange;
                       }),
                  "No usable reply from europe.pool.test (192.0.2.7), stratum 16: a stratum "
                  "outside 1 to 15" +
                      std::string(kTimes)},
        THintCase{"UnusableStamps",
                  With(Summary(TQueryResult::Unusable),
                       [](TQuerySummary& s) { s.reply->unusable = TUnusableReply::NoReceiveTime; }),
                  "No usable reply from europe.pool.test (192.0.2.7), stratum 2: no receive time" +
                      std::string(kTimes)},
        THintCase{"Rate",
                  With(Summary(TQueryResult::Kiss),
                       [](TQuerySummary& s) {
                           // Kiss replies carry stratum 0; the RATE code is told as a request to
                           // be asked less often, not as a failure.
                           s.reply->stratum = 0;
                           s.kiss = DecodeKiss("RATE");
                       }),
                  "europe.pool.test (192.0.2.7) asks to be asked less often (RATE)" +
                      std::string(kTimes)},
        THintCase{"Deny",
                  With(Summary(TQueryResult::Kiss),
                       [](TQuerySummary& s) {
                           s.reply->stratum = 0;
                           s.kiss = DecodeKiss("DENY");
                           // Without a next time the tail keeps the asked time and says no more
                           // queries go to this zone until the clock is switched off and on.
                           s.nextAt.reset();
                       }),
                  "europe.pool.test (192.0.2.7) refuses to answer (DENY); asked 3/10/2024 "
                  "14:03:07, no more queries to this zone until the clock is switched off and on "
                  "again"},
        THintCase{"OtherKissCode",
                  With(Summary(TQueryResult::Kiss),
                       [](TQuerySummary& s) {
                           // A code with no text of its own is shown as it came.
                           s.reply->stratum = 0;
                           s.kiss = DecodeKiss("INIT");
                       }),
                  "No usable reply from europe.pool.test (192.0.2.7), kiss code INIT" +
                      std::string(kTimes)},
        THintCase{"ErrorBeforeSending",
                  With(Summary(TQueryResult::Error),
                       [](TQuerySummary& s) {
                           // With no server address the parentheses are left out, and in the
                           // expected text the error's CRLF becomes a space and its final full
                           // stop is dropped.
                           s.server.reset();
                           s.error = "Socket Error # 11001\r\nHost not found.";
                       }),
                  "europe.pool.test: Socket Error # 11001 Host not found" + std::string(kTimes)},
        THintCase{"ErrorWithoutMessage",
                  With(Summary(TQueryResult::Error), [](TQuerySummary& s) { s.error.clear(); }),
                  "Asking europe.pool.test (192.0.2.7) failed" + std::string(kTimes)}),
    [](const ::testing::TestParamInfo<THintCase>& testCase) { return testCase.param.name; });

// The offset against its bound: half the round trip, half the root delay and
// the root dispersion, shown rounded up to the millisecond, never below one.
struct TBoundCase {
    const char* name;
    // Signed: a positive offset is told as slow and a negative one as fast, as the cases show.
    double offsetMs;
    double roundTripMs;
    double rootDelayMs;
    double rootDispersionMs;
    const char* offsetText;
};

void PrintTo(const TBoundCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class OffsetBoundTest : public ::testing::TestWithParam<TBoundCase> {};

TEST_P(OffsetBoundTest, TheOffsetIsToldWithItsBound) {
    const TBoundCase& c = GetParam();
    TQuerySummary summary = Summary(TQueryResult::Usable);
    summary.reply->offsetDays = c.offsetMs * kMsDays;
    summary.reply->roundTripDays = c.roundTripMs * kMsDays;
    summary.reply->rootDelayDays = c.rootDelayMs * kMsDays;
    summary.reply->rootDispersionDays = c.rootDispersionMs * kMsDays;
    // The text from local clock up to the authentication part is compared; Summary sets no
    // authenticatedBy, so the not authenticated marker is present.
    const std::string hint = QueryHintText(summary, TDateTimeFormatSettings{});
    const std::size_t begin = hint.find("local clock");
    // The offset's part ends where the authentication's begins.
    const std::size_t end = hint.find(", not authenticated");
    ASSERT_NE(begin, std::string::npos) << hint;
    EXPECT_EQ(hint.substr(begin, end - begin), c.offsetText);
}

// Worked bounds: RoundedUpNotDown has 26.2 / 2 = 13.1 ms, shown as 0.014; AllThreeAddUp has 5 + 3
// + 6 = 14 ms; AServerFarFromTrueTime has 15 + 200 + 1800 = 2015 ms, so 2500 ms is slow while 1900
// ms is on time. An offset no larger than its bound is on time: 14 against 14 is, 14.1 is not, and
// a 0.05 ms bound is raised to 1 ms, so 0.9 is on time and -1.2 is 0.001 s fast.
INSTANTIATE_TEST_SUITE_P(
    Bounds, OffsetBoundTest,
    ::testing::Values(
        TBoundCase{"HalfTheRoundTripAlone", 312, 28, 0, 0, "local clock 0.312 s slow (± 0.014 s)"},
        TBoundCase{"HalfTheRootDelayAlone", 312, 0, 28, 0, "local clock 0.312 s slow (± 0.014 s)"},
        TBoundCase{"TheRootDispersionWhole", 312, 0, 0, 14, "local clock 0.312 s slow (± 0.014 s)"},
        TBoundCase{"AllThreeAddUp", -312, 10, 6, 6, "local clock 0.312 s fast (± 0.014 s)"},
        TBoundCase{"RoundedUpNotDown", 312, 26.2, 0, 0, "local clock 0.312 s slow (± 0.014 s)"},
        TBoundCase{"NeverBelowAMillisecond", 0.9, 0.1, 0, 0, "local clock on time (± 0.001 s)"},
        TBoundCase{"JustOutsideAMillisecond", -1.2, 0.1, 0, 0,
                   "local clock 0.001 s fast (± 0.001 s)"},
        TBoundCase{"InsideTheBoundFast", -13.9, 28, 0, 0, "local clock on time (± 0.014 s)"},
        TBoundCase{"OnTheBoundSlow", 14, 28, 0, 0, "local clock on time (± 0.014 s)"},
        TBoundCase{"JustOutsideTheBound", 14.1, 28, 0, 0, "local clock 0.014 s slow (± 0.014 s)"},
        TBoundCase{"ExactlyZero", 0, 0, 0, 0, "local clock on time (± 0.001 s)"},
        TBoundCase{"AServerFarFromTrueTime", 2500, 30, 400, 1800,
                   "local clock 2.500 s slow (± 2.015 s)"},
        TBoundCase{"OffsetInsideALargeBound", 1900, 30, 400, 1800,
                   "local clock on time (± 2.015 s)"}),
    [](const ::testing::TestParamInfo<TBoundCase>& testCase) { return testCase.param.name; });

TEST(QueryHintFormatTest, TheTimesFollowTheUsersSettings) {
    // Date order, a 12-hour clock with AM/PM and no leading zero in hours all show in both times:
    // 14:03:07 becomes 2:03:07 PM.
    TDateTimeFormatSettings settings;
    settings.shortDateFormat = "dd.MM.yyyy";
    settings.twelveHourClock = true;
    settings.leadingZeroInHours = false;
    EXPECT_EQ(QueryHintText(Summary(TQueryResult::NoReply), settings),
              "No reply from europe.pool.test (192.0.2.7); asked 10.03.2024 2:03:07 PM, next "
              "10.03.2024 2:33:52 PM");
}

TEST(QueryHintHeldBackTest, TellsWhyTheClockIsSilentAndWhyTheStateFolderWasNotUsed) {
    const TDateTimeFormatSettings settings;
    // The bool says whether an earlier query's reply is held; either way the next request time
    // follows.
    EXPECT_EQ(HeldBackHintText({false, kNext}, settings),
              "asked too often: next request at 3/10/2024 14:33:52");
    EXPECT_EQ(HeldBackHintText({true, kNext}, settings),
              "Reply of an earlier query held; next request at 3/10/2024 14:33:52");
    // The first member tells why the folder was not used, the second why the record was left
    // unreplaced; with both empty the hint stays as it is.
    EXPECT_EQ(WithStateFolderLine("hint", {}), "hint");
    EXPECT_EQ(WithStateFolderLine("hint", {"/s/quorvel belongs to another user", std::nullopt}),
              "hint\nThe state folder was not used: /s/quorvel belongs to another user");
    // With an empty hint the folder line stands alone, with no leading newline.
    EXPECT_EQ(WithStateFolderLine("", {"/s/quorvel is a symbolic link", std::nullopt}),
              "The state folder was not used: /s/quorvel is a symbolic link");
    // A newer version's record: the folder was used, and only the record left alone.
    const std::string newer = "it is of a newer version of the program";
    EXPECT_EQ(WithStateFolderLine("hint", {std::nullopt, newer}),
              "hint\nThe state folder was used, its record read, not replaced: " + newer);
    // When both are set, the second line speaks of the record kept instead, not of the folder's
    // record.
    EXPECT_EQ(WithStateFolderLine("", {"/s/quorvel: no space left on device; the file is kept in "
                                       "/run/user/1/quorvel",
                                       newer}),
              "The state folder was not used: /s/quorvel: no space left on device; the file is "
              "kept in /run/user/1/quorvel\nThe record kept instead was read, not replaced: " +
                  newer);
}

struct TWaitingCase {
    TWaitingFor what;
    std::string expected;
};

TEST(WaitingHintTest, SaysWhatTheReadoutWaitsForAndUntilWhen) {
    // Reply, AnotherWindow, Spacing and DueTime tell the time; Reply and EarlierQuery tell the
    // host; the rest show neither.
    const TWaitingCase cases[] = {
        {TWaitingFor::Reply,
         "waiting for the reply of europe.pool.test (asked 3/10/2024 14:03:07)"},
        {TWaitingFor::StateFile, "reading the state file"},
        {TWaitingFor::LockedFile, "the state file is locked by another program"},
        {TWaitingFor::AnotherWindow,
         "waiting for another window's request (since 3/10/2024 14:03:07)"},
        {TWaitingFor::Spacing,
         "the next request may go at 3/10/2024 14:03:07: requests to the pool are spaced"},
        {TWaitingFor::DueTime, "the next request may go at 3/10/2024 14:03:07"},
        {TWaitingFor::EarlierQuery, "waiting for the end of an earlier query to europe.pool.test"},
        {TWaitingFor::Setting, "waiting for the setting of the clock under way"},
    };
    for (const TWaitingCase& c : cases) {
        // The fourth member is empty here, so Spacing speaks of the pool.
        EXPECT_EQ(WaitingHintText(TWaiting{c.what, kAsked, "europe.pool.test", {}},
                                  TDateTimeFormatSettings{}),
                  c.expected);
    }
    // An NTS server's floor is its own, not the pool's.
    EXPECT_EQ(WaitingHintText(TWaiting{TWaitingFor::Spacing, kAsked, "nts.test", "nts.test"},
                              TDateTimeFormatSettings{}),
              "the next request may go at 3/10/2024 14:03:07: requests to nts.test are spaced");
}

} // namespace
} // namespace quorvel
