#include "sntp/QueryHint.h"

#include "tests/sntp/NtpTestTime.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

constexpr double kMsDays = test::kOneMsDays;
constexpr TIPv4Address kServer = MakeIPv4Address(192, 0, 2, 7);
const TDateTime kAsked = test::TLocalTime{{2024, 3, 10}, 14, 3, 7, 400}.Value();
const TDateTime kNext = test::TLocalTime{{2024, 3, 10}, 14, 33, 52, 0}.Value();
constexpr const char* kTimes = "; asked 3/10/2024 14:03:07, next 3/10/2024 14:33:52";

TQuerySummary Summary(TQueryResult result) {
    TQuerySummary summary;
    summary.host = "europe.pool.test";
    summary.server = kServer;
    summary.result = result;
    summary.stratum = 2;
    summary.roundTripDays = 23 * kMsDays;
    summary.offsetDays = -312 * kMsDays;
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

TQuerySummary With(TQuerySummary summary, auto change) {
    change(summary);
    return summary;
}

class QueryHintTest : public ::testing::TestWithParam<THintCase> {};

TEST_P(QueryHintTest, TellsWhatTheLatestQueryFound) {
    EXPECT_EQ(QueryHintText(GetParam().summary, TDateTimeFormatSettings{}), GetParam().expected);
}

const std::string kReply = "europe.pool.test (192.0.2.7), stratum 2, round trip 23 ms, ";

INSTANTIATE_TEST_SUITE_P(
    Summaries, QueryHintTest,
    ::testing::Values(
        THintCase{"LocalClockFast", Summary(TQueryResult::Usable),
                  kReply + "local clock 0.312 s fast" + kTimes},
        THintCase{"LocalClockSlow",
                  With(Summary(TQueryResult::Usable),
                       [](TQuerySummary& s) { s.offsetDays = 1500 * kMsDays; }),
                  kReply + "local clock 1.500 s slow" + kTimes},
        THintCase{"WithinAMillisecondSlow",
                  With(Summary(TQueryResult::Usable),
                       [](TQuerySummary& s) { s.offsetDays = 0.9 * kMsDays; }),
                  kReply + "local clock on time" + kTimes},
        THintCase{"WithinAMillisecondFast",
                  With(Summary(TQueryResult::Usable),
                       [](TQuerySummary& s) { s.offsetDays = -0.9 * kMsDays; }),
                  kReply + "local clock on time" + kTimes},
        THintCase{"OneMillisecond",
                  With(Summary(TQueryResult::Usable),
                       [](TQuerySummary& s) { s.offsetDays = 1.0 * kMsDays; }),
                  kReply + "local clock 0.001 s slow" + kTimes},
        THintCase{"NegativeRoundTrip",
                  With(Summary(TQueryResult::Usable),
                       [](TQuerySummary& s) { s.roundTripDays = -4 * kMsDays; }),
                  "europe.pool.test (192.0.2.7), stratum 2, round trip 0 ms, local clock 0.312 s "
                  "fast" +
                      std::string(kTimes)},
        THintCase{"Silence", Summary(TQueryResult::NoReply),
                  "No reply from europe.pool.test (192.0.2.7)" + std::string(kTimes)},
        THintCase{"Unusable",
                  With(Summary(TQueryResult::Unusable), [](TQuerySummary& s) { s.stratum = 16; }),
                  "No usable reply from europe.pool.test (192.0.2.7), stratum 16" +
                      std::string(kTimes)},
        THintCase{"Rate",
                  With(Summary(TQueryResult::Kiss),
                       [](TQuerySummary& s) {
                           s.stratum = 0;
                           s.kiss = DecodeKiss("RATE");
                       }),
                  "europe.pool.test (192.0.2.7) asks to be asked less often (RATE)" +
                      std::string(kTimes)},
        THintCase{"Deny",
                  With(Summary(TQueryResult::Kiss),
                       [](TQuerySummary& s) {
                           s.stratum = 0;
                           s.kiss = DecodeKiss("DENY");
                           s.nextAt.reset();
                       }),
                  "europe.pool.test (192.0.2.7) refuses to answer (DENY); asked 3/10/2024 "
                  "14:03:07, no more queries to this zone until the clock is switched off and on "
                  "again"},
        THintCase{"OtherKissCode",
                  With(Summary(TQueryResult::Kiss),
                       [](TQuerySummary& s) {
                           s.stratum = 0;
                           s.kiss = DecodeKiss("INIT");
                       }),
                  "No usable reply from europe.pool.test (192.0.2.7), kiss code INIT" +
                      std::string(kTimes)},
        THintCase{"ErrorBeforeSending",
                  With(Summary(TQueryResult::Error),
                       [](TQuerySummary& s) {
                           s.server.reset();
                           s.error = "Socket Error # 11001\r\nHost not found.";
                       }),
                  "europe.pool.test: Socket Error # 11001 Host not found" + std::string(kTimes)},
        THintCase{"ErrorWithoutMessage",
                  With(Summary(TQueryResult::Error), [](TQuerySummary& s) { s.error.clear(); }),
                  "Asking europe.pool.test (192.0.2.7) failed" + std::string(kTimes)}),
    [](const ::testing::TestParamInfo<THintCase>& testCase) { return testCase.param.name; });

TEST(QueryHintFormatTest, TheTimesFollowTheUsersSettings) {
    TDateTimeFormatSettings settings;
    settings.shortDateFormat = "dd.MM.yyyy";
    settings.twelveHourClock = true;
    settings.leadingZeroInHours = false;
    EXPECT_EQ(QueryHintText(Summary(TQueryResult::NoReply), settings),
              "No reply from europe.pool.test (192.0.2.7); asked 10.03.2024 2:03:07 PM, next "
              "10.03.2024 2:33:52 PM");
}

} // namespace
} // namespace quorvel
