#include "sntp/InternetClock.h"

#include "tests/support/Fakes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {
namespace {

constexpr std::int64_t kSecond = kMsPerSecond;
constexpr std::int64_t kMinute = kMsPerMinute;
constexpr std::int64_t kSpacing = 30 * kMinute;
constexpr std::int64_t kFloor = 15 * kSecond;
constexpr double kSecondDays = 1.0 / static_cast<double>(kSecondsPerDay);
constexpr double kOneMsDays = 1.0 / static_cast<double>(kMsPerDay);
// The wall clock at monotonic 0, and the server's idea of it.
constexpr TDateTime kLocalAtZero = 45'000.25;
constexpr TDateTime kServerAtZero = kLocalAtZero + 0.3 * kSecondDays;
constexpr TIPAddress kServer = MakeIPv4Address(192, 0, 2, 7);
const std::string kHost = "europe.pool.test";
const std::string kOtherHost = "asia.pool.test";

// Records the orders it is given; the test ends them.
class TFakeWorker final : public IQueryWorker {
public:
    struct TStarted {
        TQueryTicket ticket;
        TQueryOrder order;
        std::int64_t atMs;
    };

    explicit TFakeWorker(const std::int64_t& nowMs) : nowMs_(nowMs) {}
    void Start(TQueryTicket ticket, TQueryOrder order) override {
        started.push_back({ticket, std::move(order), nowMs_});
    }

    std::vector<TStarted> started;

private:
    const std::int64_t& nowMs_;
};

// The server's time the readout shows; the test has asserted there is one.
TDateTime ShownTime(const TInternetClock& clock) {
    return clock.Shown().value_or(TShownTime{}).serverTime.value_or(-1.0);
}

// What the readout shows: nothing (off, or no reply yet), the server's
// time, or the date of no reply.
enum class TReadout { Blank, ServerTime, NoReply };

TReadout Readout(const TInternetClock& clock) {
    const std::optional<TShownTime> shown = clock.Shown();
    if (!shown) {
        return TReadout::Blank;
    }
    return shown->serverTime ? TReadout::ServerTime : TReadout::NoReply;
}

TQueryOutcome Usable(TDateTime serverTime) {
    TQueryOutcome outcome;
    outcome.server = kServer;
    TNtpSample& reply = outcome.reply.emplace();
    reply.usable = true;
    reply.stratum = 2;
    // The server's time at the reply's arrival.
    reply.serverTime = serverTime;
    reply.offsetDays = 0.3 * kSecondDays;
    reply.roundTripDays = 23 * kOneMsDays;
    return outcome;
}

TQueryOutcome Silence() {
    TQueryOutcome outcome;
    outcome.server = kServer;
    return outcome;
}

// Replies came, and none verified: the hint names them; the schedule treats
// them as silence.
TQueryOutcome Unauthentic() {
    TQueryOutcome outcome = Silence();
    outcome.rejected.Count(TReplyRejection::NotAuthentic);
    outcome.rejected.Count(TReplyRejection::NotAuthentic);
    return outcome;
}

TQueryOutcome Unusable() {
    TQueryOutcome outcome = Silence();
    outcome.reply.emplace().stratum = 16;
    return outcome;
}

TQueryOutcome Kiss(const char* code) {
    TQueryOutcome outcome = Silence();
    outcome.reply.emplace().kissCode = code;
    return outcome;
}

// An error in the words given.
TQueryOutcome Error(const char* message) {
    TQueryOutcome outcome;
    outcome.error = TQueryError{TQueryFailure::Unexpected, std::nullopt, std::nullopt, message};
    return outcome;
}

class InternetClockTest : public ::testing::Test {
protected:
    InternetClockTest()
        : clock(worker, {[this] { return nowMs; }, [this] { return LocalAt(nowMs); },
                         [this](std::int64_t maxMs) {
                             askedJitterMax = maxMs;
                             return jitterMs;
                         },
                         // Nothing kept beyond the clock's own life.
                         nullptr, nullptr}) {}

    static TDateTime LocalAt(std::int64_t ms) {
        return kLocalAtZero + static_cast<double>(ms) * kOneMsDays;
    }
    TDateTime ServerNow() const { return kServerAtZero + static_cast<double>(nowMs) * kOneMsDays; }

    // Refreshes once a second, as the window does, until an order starts:
    // how long that took, or -1 when none started within limitMs.
    std::int64_t WaitForStart(std::int64_t limitMs) {
        const std::size_t before = worker.started.size();
        for (std::int64_t waited = 0; waited <= limitMs; waited += kSecond) {
            if (waited > 0) {
                nowMs += kSecond;
            }
            clock.Refresh();
            if (worker.started.size() > before) {
                return waited;
            }
        }
        return -1;
    }
    void Pass(std::int64_t ms) { EXPECT_EQ(WaitForStart(ms), -1) << "an order started"; }
    const TFakeWorker::TStarted& Latest() const { return worker.started.back(); }
    TQueryNews End(const TQueryOutcome& outcome) {
        return clock.QueryEnded(Latest().ticket, outcome);
    }
    // Switched on, asked at the first refresh and answered.
    void OnWithReply(const TQueryOutcome& outcome) {
        clock.SwitchOn(0, kHost);
        ASSERT_EQ(WaitForStart(0), 0);
        ASSERT_EQ(Latest().order.kind, TQueryKind::Refresh);
        End(outcome);
    }
    std::size_t Requests() const {
        std::size_t count = 0;
        for (const TFakeWorker::TStarted& started : worker.started) {
            count += started.order.kind != TQueryKind::SetClock ? 1 : 0;
        }
        return count;
    }

    std::int64_t nowMs = 10 * kMinute;
    std::int64_t jitterMs = 0;
    std::int64_t askedJitterMax = -1;
    TFakeWorker worker{nowMs};
    TInternetClock clock;
};

TEST_F(InternetClockTest, OffShowsNothingAndAsksNothing) {
    EXPECT_EQ(Readout(clock), TReadout::Blank);
    Pass(kMinute);
    clock.SyncClicked();
    EXPECT_TRUE(worker.started.empty());
    EXPECT_EQ(clock.Shown(), std::nullopt);
}

TEST_F(InternetClockTest, AsksAtTheFirstRefreshAndShowsTheReplyCarriedForward) {
    clock.SwitchOn(0, kHost);
    EXPECT_EQ(Readout(clock), TReadout::Blank);
    EXPECT_EQ(WaitForStart(0), 0);
    EXPECT_EQ(Latest().order.host, kHost);
    EXPECT_EQ(clock.Shown(), std::nullopt);
    // The refresh never waits: the next ones go on while the query runs.
    Pass(5 * kSecond);
    EXPECT_TRUE(clock.QueryRunning());

    const TQueryNews news = End(Usable(ServerNow()));
    EXPECT_TRUE(news.summaryChanged);
    EXPECT_EQ(news.error, std::nullopt);
    EXPECT_EQ(Readout(clock), TReadout::ServerTime);
    nowMs += 90 * kSecond;
    ASSERT_TRUE(clock.Shown());
    EXPECT_NEAR(ShownTime(clock), ServerNow(), kOneMsDays / 10);
}

TEST_F(InternetClockTest, AReplyTakenLateIsCarriedFromWhenItCame) {
    clock.SwitchOn(0, kHost);
    ASSERT_EQ(WaitForStart(0), 0);
    TQueryOutcome outcome = Usable(ServerNow());
    outcome.arrivedMs = nowMs;
    // The window was busy for 40 ms before it took the outcome.
    nowMs += 40;
    End(outcome);
    ASSERT_TRUE(clock.Shown());
    EXPECT_NEAR(ShownTime(clock), ServerNow(), kOneMsDays / 10);

    // An arrival the worker dated after now is taken as now.
    clock.SwitchOff();
    clock.SwitchOn(1, kOtherHost);
    ASSERT_GE(WaitForStart(kMinute), 0);
    outcome = Usable(ServerNow());
    outcome.arrivedMs = nowMs + 500;
    End(outcome);
    ASSERT_TRUE(clock.Shown());
    EXPECT_NEAR(ShownTime(clock), ServerNow(), kOneMsDays / 10);
}

// --- The regular spacing and the back-off --------------------------------------

struct TJitterCase {
    const char* name;
    std::int64_t jitterMs;
    std::int64_t expectedWaitMs;
};

void PrintTo(const TJitterCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class SpacingTest : public InternetClockTest, public ::testing::WithParamInterface<TJitterCase> {};

TEST_P(SpacingTest, AfterAUsableReplyTheNextQueryIsDueThirtyMinutesPlusTheJitter) {
    jitterMs = GetParam().jitterMs;
    OnWithReply(Usable(ServerNow()));
    EXPECT_EQ(askedJitterMax, 120 * kSecond);
    EXPECT_EQ(WaitForStart(3 * kSpacing), GetParam().expectedWaitMs);
    EXPECT_EQ(Latest().order.kind, TQueryKind::Refresh);
    // And the same again after the next usable reply.
    End(Usable(ServerNow()));
    EXPECT_EQ(WaitForStart(3 * kSpacing), GetParam().expectedWaitMs);
}

INSTANTIATE_TEST_SUITE_P(
    Jitter, SpacingTest,
    ::testing::Values(TJitterCase{"None", 0, kSpacing},
                      TJitterCase{"Some", 47 * kSecond, kSpacing + 47 * kSecond},
                      TJitterCase{"Most", 120 * kSecond, kSpacing + 120 * kSecond},
                      // A source out of its range is held to it.
                      TJitterCase{"TooMuch", 500 * kSecond, kSpacing + 120 * kSecond},
                      TJitterCase{"Negative", -5 * kSecond, kSpacing}),
    [](const ::testing::TestParamInfo<TJitterCase>& testCase) { return testCase.param.name; });

TEST(RandomJitterTest, StaysWithinItsBoundsAndVaries) {
    const auto jitter = RandomJitterSource();
    std::int64_t lowest = 120'000;
    std::int64_t highest = 0;
    for (int i = 0; i < 1000; ++i) {
        const std::int64_t ms = jitter(120'000);
        ASSERT_GE(ms, 0);
        ASSERT_LE(ms, 120'000);
        lowest = std::min(lowest, ms);
        highest = std::max(highest, ms);
    }
    EXPECT_LT(lowest, 30'000);
    EXPECT_GT(highest, 90'000);
}

struct TFailureCase {
    const char* name;
    TQueryOutcome outcome;
    TQueryResult result;
};

void PrintTo(const TFailureCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class BackOffTest : public InternetClockTest, public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(BackOffTest, WithoutAUsableReplyTheSpacingDoublesFrom64sUpTo30Minutes) {
    jitterMs = 50 * kSecond;
    OnWithReply(GetParam().outcome);
    EXPECT_EQ(Readout(clock), TReadout::NoReply);
    EXPECT_EQ(clock.LastQuery()->result, GetParam().result);
    EXPECT_EQ(clock.LastQuery()->rejected, GetParam().outcome.rejected);
    for (const std::int64_t seconds : {64, 128, 256, 512, 1024, 1800, 1800}) {
        EXPECT_EQ(WaitForStart(kSpacing), seconds * kSecond);
        End(GetParam().outcome);
    }
    // A usable reply ends the back-off; the next failure starts it anew.
    EXPECT_EQ(WaitForStart(kSpacing), kSpacing);
    End(Usable(ServerNow()));
    EXPECT_EQ(WaitForStart(2 * kSpacing), kSpacing + 50 * kSecond);
    End(GetParam().outcome);
    EXPECT_EQ(WaitForStart(kSpacing), 64 * kSecond);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, BackOffTest,
    ::testing::Values(TFailureCase{"Silence", Silence(), TQueryResult::NoReply},
                      TFailureCase{"RepliesThatFailedAuthentication", Unauthentic(),
                                   TQueryResult::NoReply},
                      TFailureCase{"UnusableReply", Unusable(), TQueryResult::Unusable},
                      TFailureCase{"Error", Error("Socket Error # 11001\r\nHost not found."),
                                   TQueryResult::Error},
                      TFailureCase{"OtherKissCode", Kiss("INIT"), TQueryResult::Kiss}),
    [](const ::testing::TestParamInfo<TFailureCase>& testCase) { return testCase.param.name; });

TEST_F(InternetClockTest, AnErrorIsHandedOnAndShowsNoUsableReply) {
    OnWithReply(Error("Socket Error # 11001\r\nHost not found."));
    // OnWithReply drops the news; a second error shows what comes back.
    ASSERT_EQ(WaitForStart(kMinute + 5 * kSecond), 64 * kSecond);
    const TQueryNews news = End(Error("Socket Error # 11001\r\nHost not found."));
    EXPECT_TRUE(news.summaryChanged);
    ASSERT_TRUE(news.error);
    EXPECT_EQ(QueryErrorText(*news.error), "Socket Error # 11001\r\nHost not found.");
    EXPECT_EQ(Readout(clock), TReadout::NoReply);
    EXPECT_EQ(clock.Shown(), TShownTime{});
    EXPECT_EQ(clock.LastQuery()->error, "Socket Error # 11001\r\nHost not found.");
}

// --- Kiss-o'-death ------------------------------------------------------------------

TEST_F(InternetClockTest, RateDoublesTheRegularSpacingAtOnceAndAgainAtTheNextOne) {
    OnWithReply(Kiss("RATE"));
    EXPECT_EQ(WaitForStart(5 * kSpacing), 2 * kSpacing);
    End(Kiss("RATE"));
    EXPECT_EQ(WaitForStart(5 * kSpacing), 4 * kSpacing);
    // The doubled spacing stays the regular one after a usable reply.
    End(Usable(ServerNow()));
    EXPECT_EQ(WaitForStart(5 * kSpacing), 4 * kSpacing);
}

TEST_F(InternetClockTest, RateIsNotUndoneBySwitchingOffAndOn) {
    OnWithReply(Kiss("RATE"));
    nowMs += kMinute;
    clock.SwitchOff();
    clock.SwitchOn(0, kHost);
    EXPECT_EQ(WaitForStart(5 * kSpacing), 2 * kSpacing - kMinute);
}

class RefusalTest : public InternetClockTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RefusalTest, StopsAllQueriesToTheZoneUntilSwitchedOffAndOn) {
    OnWithReply(Kiss(GetParam()));
    EXPECT_EQ(Readout(clock), TReadout::NoReply);
    EXPECT_EQ(clock.Shown(), TShownTime{});
    EXPECT_EQ(clock.LastQuery()->nextAt, std::nullopt);
    clock.SyncClicked();
    Pass(kMsPerDay);
    clock.SyncClicked();
    EXPECT_EQ(worker.started.size(), 1u);

    clock.SwitchOff();
    clock.SwitchOn(0, kHost);
    EXPECT_EQ(Readout(clock), TReadout::Blank);
    EXPECT_EQ(WaitForStart(0), 0);
}

INSTANTIATE_TEST_SUITE_P(Codes, RefusalTest, ::testing::Values("DENY", "RSTR"));

// --- The 15 s floor -----------------------------------------------------------------

struct TClickCase {
    const char* name;
    bool serverAnswers;
    std::size_t minRequests;
    std::size_t maxRequests;
};

void PrintTo(const TClickCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class FastClickingTest : public InternetClockTest,
                         public ::testing::WithParamInterface<TClickCase> {};

TEST_P(FastClickingTest, NoTwoRequestsAreLessThan15sApart) {
    std::vector<std::int64_t> requestStarts;
    std::vector<std::int64_t> requestEnds;
    std::size_t ended = 0;
    for (int second = 0; second < 100; ++second) {
        // Each order ends within a second of its start.
        if (ended < worker.started.size()) {
            const TFakeWorker::TStarted started = Latest();
            ended = worker.started.size();
            clock.QueryEnded(started.ticket,
                             GetParam().serverAnswers ? Usable(ServerNow()) : Silence());
            if (started.order.kind != TQueryKind::SetClock) {
                requestStarts.push_back(started.atMs);
                requestEnds.push_back(nowMs);
            }
        }
        switch (second % 5) {
        case 0:
            clock.SwitchOn(0, kHost);
            break;
        case 1:
        case 2:
            clock.SyncClicked();
            break;
        case 3:
            clock.SwitchOff();
            break;
        default:
            break;
        }
        clock.Refresh();
        nowMs += kSecond;
    }
    for (std::size_t i = 1; i < requestStarts.size(); ++i) {
        EXPECT_GE(requestStarts[i] - requestEnds[i - 1], kFloor) << "request " << i;
    }
    EXPECT_GE(Requests(), GetParam().minRequests);
    EXPECT_LE(Requests(), GetParam().maxRequests);
}

INSTANTIATE_TEST_SUITE_P(Servers, FastClickingTest,
                         // Sync clicks under 15 s after a usable reply reuse it; later ones and
                         // switch-ons after a failure ask, but never more than 100 s / 15 s allow.
                         ::testing::Values(TClickCase{"Answering", true, 2, 7},
                                           TClickCase{"Silent", false, 2, 7}),
                         [](const ::testing::TestParamInfo<TClickCase>& testCase) {
                             return testCase.param.name;
                         });

TEST_F(InternetClockTest, AnAbandonedQueryStillCountsAndHoldsBackTheNext) {
    clock.SwitchOn(0, kHost);
    ASSERT_EQ(WaitForStart(0), 0);
    clock.SwitchOff();
    clock.SwitchOn(0, kHost);
    // Its request may still go out while it runs.
    Pass(10 * kSecond);
    EXPECT_TRUE(clock.QueryRunning());

    const TQueryNews news = End(Usable(ServerNow()));
    EXPECT_FALSE(news.summaryChanged);
    EXPECT_EQ(clock.LastQuery(), std::nullopt);
    EXPECT_EQ(clock.Shown(), std::nullopt);
    EXPECT_EQ(WaitForStart(kMinute), kFloor);
}

// --- Switching on again ---------------------------------------------------------

TEST_F(InternetClockTest, WithinTheSpacingTheSameZoneShowsItsReplyAtOnceAndAsksNothing) {
    OnWithReply(Usable(ServerNow()));
    nowMs += 10 * kMinute;
    clock.SwitchOff();
    EXPECT_EQ(clock.Shown(), std::nullopt);
    nowMs += 10 * kMinute;
    clock.SwitchOn(0, kHost);

    EXPECT_EQ(Readout(clock), TReadout::ServerTime);
    ASSERT_TRUE(clock.Shown());
    EXPECT_NEAR(ShownTime(clock), ServerNow(), kOneMsDays / 10);
    // Due 30 min after the reply, as if the clock had never been off.
    EXPECT_EQ(WaitForStart(kSpacing), 10 * kMinute);
}

TEST_F(InternetClockTest, PastTheSpacingTheSameZoneAsksAtTheFirstRefreshShowingTheReplyMeanwhile) {
    OnWithReply(Usable(ServerNow()));
    clock.SwitchOff();
    nowMs += kSpacing + kSecond;
    clock.SwitchOn(0, kHost);
    ASSERT_TRUE(clock.Shown());
    EXPECT_NEAR(ShownTime(clock), ServerNow(), kOneMsDays / 10);
    EXPECT_EQ(WaitForStart(0), 0);
}

TEST_F(InternetClockTest, WithoutAUsableReplyTheSameZoneAsksAtTheFirstRefreshAfterTheFloor) {
    OnWithReply(Silence());
    clock.SwitchOff();
    nowMs += 5 * kSecond;
    clock.SwitchOn(0, kHost);
    // The earlier session's failure is not shown as this one's answer.
    EXPECT_EQ(Readout(clock), TReadout::Blank);
    EXPECT_EQ(clock.Shown(), std::nullopt);
    EXPECT_EQ(WaitForStart(kMinute), kFloor - 5 * kSecond);
}

TEST_F(InternetClockTest, AnotherZoneAsksAtTheFirstRefreshAndShowsNothingOfTheFirst) {
    OnWithReply(Usable(ServerNow()));
    clock.SwitchOff();
    nowMs += kMinute;
    clock.SwitchOn(1, kOtherHost);
    EXPECT_EQ(Readout(clock), TReadout::Blank);
    EXPECT_EQ(clock.Shown(), std::nullopt);
    EXPECT_EQ(WaitForStart(0), 0);
    EXPECT_EQ(Latest().order.host, kOtherHost);
    // Back to the first zone: its reply is no longer held.
    End(Usable(ServerNow()));
    clock.SwitchOff();
    nowMs += kMinute;
    clock.SwitchOn(0, kHost);
    EXPECT_EQ(clock.Shown(), std::nullopt);
    EXPECT_EQ(WaitForStart(0), 0);
}

// Another zone is another server: a query still running for the old one
// holds nothing back, and its result is dropped.
TEST_F(InternetClockTest, AZoneChangeWhileAskingAsksTheNewZoneAtOnceAndDropsTheOldResult) {
    clock.SwitchOn(0, kHost);
    ASSERT_EQ(WaitForStart(0), 0);
    const TQueryTicket old = Latest().ticket;
    nowMs += 2 * kSecond;
    clock.SwitchOn(1, kOtherHost);
    ASSERT_EQ(WaitForStart(0), 0);
    EXPECT_EQ(Latest().order.host, kOtherHost);

    EXPECT_FALSE(clock.QueryEnded(old, Usable(ServerNow())).summaryChanged);
    EXPECT_EQ(clock.Shown(), std::nullopt);
    EXPECT_EQ(clock.LastQuery(), std::nullopt);
    End(Usable(ServerNow()));
    EXPECT_EQ(clock.LastQuery()->host, kOtherHost);
}

// The floor protects a server: the pool's zones share the pool's servers
// and one floor, and each NTS server, run by another operator, has its own.
TEST_F(InternetClockTest, AFailureAtOneOperatorsServerHoldsNoOtherBack) {
    clock.SwitchOn(7, "nts.test", "nts.test");
    ASSERT_EQ(WaitForStart(0), 0);
    End(Error("NTS key exchange with nts.test failed"));
    nowMs += kSecond;
    clock.SwitchOn(0, kHost);
    EXPECT_EQ(WaitForStart(0), 0) << "the pool waited out the NTS server's floor";
    End(Silence());
    // Another of the pool's zones: the same servers, the same floor.
    nowMs += kSecond;
    clock.SwitchOn(1, kOtherHost);
    EXPECT_EQ(WaitForStart(kMinute), kFloor - kSecond);
    End(Silence());
    // Back to the NTS server, its own floor long past: at once.
    clock.SwitchOn(7, "nts.test", "nts.test");
    EXPECT_EQ(WaitForStart(0), 0);
    End(Silence());
    // And its own floor still holds it, which the hint says is its own.
    clock.SwitchOff();
    nowMs += kSecond;
    clock.SwitchOn(7, "nts.test", "nts.test");
    clock.Refresh();
    ASSERT_TRUE(clock.Waiting());
    EXPECT_EQ(clock.Waiting()->what, TWaitingFor::Spacing);
    EXPECT_EQ(clock.Waiting()->floor, "nts.test");
    EXPECT_EQ(WaitForStart(kMinute), kFloor - kSecond);
}

// A server that never finishes its answer does not keep the zone it left
// from being asked, nor the zone it left from being asked once it ends.
TEST_F(InternetClockTest, ZonesLeftWhileTheirQueriesRunHoldBackOnlyTheirOwnHost) {
    clock.SwitchOn(0, kHost);
    ASSERT_EQ(WaitForStart(0), 0);
    const TQueryTicket stalled = Latest().ticket;
    clock.SwitchOn(1, kOtherHost);
    ASSERT_EQ(WaitForStart(0), 0);
    End(Silence());
    // Back to the stalled host: its request may still be about to go out.
    nowMs += kFloor;
    clock.SwitchOn(0, kHost);
    Pass(kMinute);
    clock.QueryEnded(stalled, Silence());
    EXPECT_EQ(WaitForStart(kMinute), kFloor);
    EXPECT_EQ(Latest().order.host, kHost);
}

TEST_F(InternetClockTest, AResultThatArrivesAfterSwitchingOffIsDropped) {
    clock.SwitchOn(0, kHost);
    ASSERT_EQ(WaitForStart(0), 0);
    clock.SwitchOff();
    const TQueryNews news = End(Error("Socket Error # 10060\r\nConnection timed out."));
    EXPECT_FALSE(news.summaryChanged);
    EXPECT_EQ(news.error, std::nullopt);
    EXPECT_EQ(Readout(clock), TReadout::Blank);
    EXPECT_EQ(clock.LastQuery(), std::nullopt);
    // A ticket that was never given, or given back already, changes nothing.
    EXPECT_FALSE(clock.QueryEnded(Latest().ticket, Usable(ServerNow())).summaryChanged);
    EXPECT_FALSE(clock.QueryEnded(99, Usable(ServerNow())).summaryChanged);
}

// --- The sync click ---------------------------------------------------------------

struct TSyncCase {
    const char* name;
    std::int64_t afterReplyMs;
    TQueryKind kind;
};

void PrintTo(const TSyncCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class SyncTest : public InternetClockTest, public ::testing::WithParamInterface<TSyncCase> {};

TEST_P(SyncTest, UnderFifteenSecondsAfterAUsableReplySetsTheClockFromItElseAsksAfresh) {
    const TQueryOutcome reply = Usable(ServerNow());
    OnWithReply(reply);
    nowMs += GetParam().afterReplyMs;
    clock.SyncClicked();

    ASSERT_EQ(worker.started.size(), 2u) << "the sync waited for a refresh";
    EXPECT_EQ(Latest().order.kind, GetParam().kind);
    EXPECT_EQ(Latest().order.host, kHost);
    if (GetParam().kind == TQueryKind::SetClock) {
        // The server's lead over the local clock, however long ago the reply came.
        EXPECT_NEAR(Latest().order.offsetDays, 0.3 * kSecondDays, kOneMsDays / 10);
        // Setting the clock is no request, and no query: the next one is still 30 min on.
        EXPECT_FALSE(End(TQueryOutcome{}).summaryChanged);
        // The refreshes come once a second, so the wait ends at a whole one.
        const std::int64_t dueInMs = kSpacing - GetParam().afterReplyMs;
        EXPECT_EQ(WaitForStart(kSpacing), (dueInMs + kSecond - 1) / kSecond * kSecond);
    } else {
        // A sync's reply spaces the next query like any other.
        EXPECT_TRUE(End(Usable(ServerNow())).summaryChanged);
        EXPECT_EQ(WaitForStart(kSpacing), kSpacing);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, SyncTest,
    ::testing::Values(TSyncCase{"AtOnce", 0, TQueryKind::SetClock},
                      TSyncCase{"After14s", 14'999, TQueryKind::SetClock},
                      TSyncCase{"After15s", 15'000, TQueryKind::Sync},
                      TSyncCase{"After10Minutes", 10 * kMinute, TQueryKind::Sync}),
    [](const ::testing::TestParamInfo<TSyncCase>& testCase) { return testCase.param.name; });

TEST_F(InternetClockTest, ASyncSoonAfterAFailureWaitsForTheFloor) {
    OnWithReply(Silence());
    nowMs += 4 * kSecond;
    clock.SyncClicked();
    EXPECT_EQ(worker.started.size(), 1u);
    EXPECT_EQ(WaitForStart(kMinute), kFloor - 4 * kSecond);
    EXPECT_EQ(Latest().order.kind, TQueryKind::Sync);
}

TEST_F(InternetClockTest, ASyncDuringAQueryUsesItsReply) {
    clock.SwitchOn(0, kHost);
    ASSERT_EQ(WaitForStart(0), 0);
    clock.SyncClicked();
    EXPECT_EQ(worker.started.size(), 1u);
    const TQueryOutcome reply = Usable(ServerNow());
    End(reply);
    ASSERT_EQ(worker.started.size(), 2u);
    EXPECT_EQ(Latest().order.kind, TQueryKind::SetClock);
    EXPECT_NEAR(Latest().order.offsetDays, 0.3 * kSecondDays, kOneMsDays / 10);
}

// What a click came to reaches the window with its order's end; a refresh brings none.
TEST_F(InternetClockTest, EachSyncOrderEndsWithItsReport) {
    OnWithReply(Usable(ServerNow()));
    EXPECT_FALSE(clock.LastClockSet());
    EXPECT_EQ(clock.SyncClicked(), std::nullopt);
    ASSERT_EQ(Latest().order.kind, TQueryKind::SetClock);
    TQueryOutcome refused;
    refused.clockSet = TClockSetOutcome{TClockSetResult::NotPermitted, "EPERM"};
    TQueryNews news = End(refused);
    ASSERT_TRUE(news.sync);
    EXPECT_EQ(news.sync->outcome, refused.clockSet);
    EXPECT_NEAR(news.sync->offsetDays, 0.3 * kSecondDays, kOneMsDays / 10);
    EXPECT_FALSE(clock.LastClockSet()) << "a refusal is no setting";

    nowMs += 2 * kSecond;
    clock.SyncClicked();
    TQueryOutcome set;
    set.clockSet = TClockSetOutcome{TClockSetResult::Set, ""};
    news = End(set);
    ASSERT_TRUE(news.sync);
    ASSERT_TRUE(clock.LastClockSet());
    EXPECT_EQ(clock.LastClockSet()->at, LocalAt(nowMs));
    EXPECT_NEAR(clock.LastClockSet()->offsetDays, 0.3 * kSecondDays, kOneMsDays / 10);

    // Past the reuse: a query of its own, whose reply's offset is the report's.
    nowMs += 20 * kSecond;
    clock.SyncClicked();
    ASSERT_EQ(Latest().order.kind, TQueryKind::Sync);
    TQueryOutcome synced = Usable(ServerNow());
    synced.reply->offsetDays = -1.25 * kSecondDays;
    synced.clockSet = TClockSetOutcome{TClockSetResult::Set, ""};
    news = End(synced);
    ASSERT_TRUE(news.sync);
    EXPECT_EQ(news.sync->offsetDays, -1.25 * kSecondDays);
    EXPECT_EQ(clock.LastClockSet()->offsetDays, -1.25 * kSecondDays);

    nowMs += kSpacing + kMinute;
    ASSERT_GE(WaitForStart(kSecond), 0);
    EXPECT_FALSE(End(Usable(ServerNow())).sync) << "a refresh is no click";
}

// The report says whether the reply set from was authenticated: its own
// query's, or for the reply held, the query that brought it.
TEST_F(InternetClockTest, ASyncReportSaysWhetherItsReplyWasAuthenticated) {
    TQueryOutcome authentic = Usable(ServerNow());
    authentic.reply->authenticatedBy = "nts.test";
    OnWithReply(authentic);
    clock.SyncClicked();
    ASSERT_EQ(Latest().order.kind, TQueryKind::SetClock);
    TQueryOutcome set;
    set.clockSet = TClockSetOutcome{TClockSetResult::Set, ""};
    TQueryNews news = End(set);
    ASSERT_TRUE(news.sync);
    EXPECT_TRUE(news.sync->authenticated);

    nowMs += 20 * kSecond;
    clock.SyncClicked();
    ASSERT_EQ(Latest().order.kind, TQueryKind::Sync);
    TQueryOutcome plain = Usable(ServerNow());
    plain.clockSet = TClockSetOutcome{TClockSetResult::Set, ""};
    news = End(plain);
    ASSERT_TRUE(news.sync);
    EXPECT_FALSE(news.sync->authenticated);
}

TEST_F(InternetClockTest, AClickWhileASyncRunsIsThatSync) {
    OnWithReply(Usable(ServerNow()));
    clock.SyncClicked();
    const std::size_t orders = worker.started.size();
    clock.SyncClicked(); // the system's prompt is still open
    TQueryOutcome set;
    set.clockSet = TClockSetOutcome{TClockSetResult::Set, ""};
    EXPECT_TRUE(End(set).sync);
    Pass(kMinute);
    EXPECT_EQ(worker.started.size(), orders) << "the clock was set twice for one wish";
}

TEST_F(InternetClockTest, ASyncWithoutAUsableReplyIsReportedSo) {
    OnWithReply(Silence());
    nowMs += kFloor;
    clock.SyncClicked();
    ASSERT_EQ(Latest().order.kind, TQueryKind::Sync);
    const TQueryNews news = End(Silence());
    ASSERT_TRUE(news.sync);
    EXPECT_EQ(news.sync->outcome, std::nullopt);
}

TEST_F(InternetClockTest, AClickAfterARefusalIsReportedAtOnce) {
    OnWithReply(Kiss("DENY"));
    const std::size_t orders = worker.started.size();
    const std::optional<TSyncReport> report = clock.SyncClicked();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->outcome, std::nullopt);
    EXPECT_EQ(worker.started.size(), orders);
}

// The system's answer to a setting comes whenever the user gives it: switched
// off or on another zone by then, the clock still tells what came of it.
struct TLeftSyncCase {
    const char* name;
    // Syncs within the reuse (SetClock) or after it (Sync, a query of its own).
    bool reuse;
    std::function<void(TInternetClock&)> leave;
};

void PrintTo(const TLeftSyncCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class LeftSyncTest : public InternetClockTest,
                     public ::testing::WithParamInterface<TLeftSyncCase> {};

TEST_P(LeftSyncTest, KeepsItsOutcome) {
    TQueryOutcome authentic = Usable(ServerNow());
    authentic.reply->authenticatedBy = "nts.test";
    OnWithReply(authentic);
    nowMs += GetParam().reuse ? 2 * kSecond : kFloor + kSecond;
    clock.SyncClicked();
    ASSERT_EQ(Latest().order.kind, GetParam().reuse ? TQueryKind::SetClock : TQueryKind::Sync);
    const TQueryTicket sync = Latest().ticket;
    GetParam().leave(clock);

    TQueryOutcome set = GetParam().reuse ? TQueryOutcome{} : Usable(ServerNow());
    set.clockSet = TClockSetOutcome{TClockSetResult::Set, ""};
    nowMs += 20 * kSecond;
    const TQueryNews news = clock.QueryEnded(sync, set);
    EXPECT_FALSE(news.summaryChanged) << "the reply of a query left is shown";
    ASSERT_TRUE(news.sync);
    EXPECT_EQ(news.sync->outcome, set.clockSet);
    EXPECT_NEAR(news.sync->offsetDays, 0.3 * kSecondDays, kOneMsDays / 10);
    EXPECT_EQ(news.sync->authenticated, GetParam().reuse);
    ASSERT_TRUE(clock.LastClockSet());
    EXPECT_EQ(clock.LastClockSet()->at, LocalAt(nowMs));
}

INSTANTIATE_TEST_SUITE_P(
    Leaving, LeftSyncTest,
    ::testing::Values(TLeftSyncCase{"SetClockThenOff", true,
                                    [](TInternetClock& c) { c.SwitchOff(); }},
                      TLeftSyncCase{"SyncThenOff", false, [](TInternetClock& c) { c.SwitchOff(); }},
                      TLeftSyncCase{"SyncThenOtherZone", false,
                                    [](TInternetClock& c) { c.SwitchOn(1, kOtherHost); }}),
    [](const ::testing::TestParamInfo<TLeftSyncCase>& testCase) { return testCase.param.name; });

TEST_F(InternetClockTest, AnAbandonedQueryWithoutASettingTellsNothing) {
    OnWithReply(Usable(ServerNow()));
    nowMs += kFloor + kSecond;
    clock.SyncClicked();
    ASSERT_EQ(Latest().order.kind, TQueryKind::Sync);
    clock.SwitchOff();
    EXPECT_EQ(End(Silence()).sync, std::nullopt);
}

// Two settings at once would move the clock twice by one offset.
TEST_F(InternetClockTest, ASyncOnAnotherZoneWaitsForTheSettingLeftRunning) {
    OnWithReply(Usable(ServerNow()));
    clock.SyncClicked();
    ASSERT_EQ(Latest().order.kind, TQueryKind::SetClock);
    const TQueryTicket setting = Latest().ticket;
    clock.SwitchOn(1, kOtherHost);
    ASSERT_EQ(WaitForStart(kMinute), kFloor);
    End(Usable(ServerNow()));
    nowMs += kFloor + kSecond;
    clock.SyncClicked();
    Pass(5 * kSecond);
    TQueryOutcome refused;
    refused.clockSet = TClockSetOutcome{TClockSetResult::NotPermitted, "EPERM"};
    EXPECT_TRUE(clock.QueryEnded(setting, refused).sync);
    EXPECT_EQ(Latest().order.kind, TQueryKind::Sync);
    EXPECT_EQ(Latest().order.host, kOtherHost);
}

TEST_F(InternetClockTest, SwitchingOffForgetsAPendingSync) {
    OnWithReply(Silence());
    clock.SyncClicked();
    clock.SwitchOff();
    nowMs += 20 * kSecond;
    clock.SwitchOn(0, kHost);
    ASSERT_EQ(WaitForStart(0), 0);
    EXPECT_EQ(Latest().order.kind, TQueryKind::Refresh);
}

// --- Carrying a reply forward through failures ----------------------------------

TEST_F(InternetClockTest, FailedRefreshesKeepShowingAUsableReplyFor24Hours) {
    OnWithReply(Usable(ServerNow()));
    const std::int64_t replyMs = nowMs;
    std::size_t ended = worker.started.size();
    // Every query from now on fails; the readout is read at each refresh.
    while (nowMs - replyMs < kMsPerDay + kSpacing) {
        nowMs += kSecond;
        clock.Refresh();
        if (worker.started.size() > ended) {
            End(Silence());
            ended = worker.started.size();
        }
        const std::optional<TShownTime> shown = clock.Shown();
        ASSERT_TRUE(shown);
        if (nowMs - replyMs < kMsPerDay) {
            ASSERT_TRUE(shown->serverTime) << nowMs - replyMs;
            ASSERT_NEAR(*shown->serverTime, ServerNow(), kOneMsDays / 10) << nowMs - replyMs;
        } else {
            ASSERT_EQ(shown->serverTime, std::nullopt) << nowMs - replyMs;
        }
    }
    EXPECT_EQ(Readout(clock), TReadout::NoReply);
    // Half-hourly after the first 64 s doubling: a day's worth, not more.
    EXPECT_LE(Requests(), 1 + 6 + (kMsPerDay + kSpacing) / kSpacing);
}

TEST_F(InternetClockTest, AFailedQueryAfterTheLimitShowsNoUsableReplyAtOnce) {
    OnWithReply(Usable(ServerNow()));
    clock.SwitchOff();
    nowMs += 2 * kMsPerDay;
    clock.SwitchOn(0, kHost);
    ASSERT_EQ(WaitForStart(0), 0);
    End(Silence());
    EXPECT_EQ(clock.Shown(), TShownTime{});
}

// --- The summary --------------------------------------------------------------

TEST_F(InternetClockTest, TheSummaryTellsWhatTheLatestQueryFoundAndWhenItAsksNext) {
    jitterMs = 45 * kSecond;
    clock.SwitchOn(0, kHost);
    ASSERT_EQ(WaitForStart(0), 0);
    const TDateTime askedAt = LocalAt(nowMs);
    nowMs += 200;
    End(Usable(ServerNow()));

    ASSERT_TRUE(clock.LastQuery());
    const TQuerySummary& summary = *clock.LastQuery();
    EXPECT_EQ(summary.host, kHost);
    EXPECT_EQ(summary.server, kServer);
    EXPECT_EQ(summary.result, TQueryResult::Usable);
    EXPECT_EQ(summary.reply->stratum, 2);
    EXPECT_NEAR(summary.reply->roundTripDays, 23 * kOneMsDays, kOneMsDays / 100);
    EXPECT_NEAR(summary.reply->offsetDays, 0.3 * kSecondDays, kOneMsDays / 100);
    EXPECT_NEAR(summary.askedAt, askedAt, kOneMsDays / 10);
    ASSERT_TRUE(summary.nextAt);
    EXPECT_NEAR(*summary.nextAt, LocalAt(nowMs + kSpacing + 45 * kSecond), kOneMsDays / 10);
}

// --- Kept between runs and shared between windows -------------------------------

// This start of the system: its identity, and the wall clock less the tick count.
const TBootMark kBoot{"6e1f7a52-0c1d-4c3b-9a8e-2b7d5f4e3a21", 1'765'000'000'000};

// Does the file's work at once, on the caller's thread, unless told to hold
// it: then it runs when the test says, as the keeper's thread would later.
class TFakeStateKeeper final : public IStateKeeper {
public:
    TFakeStateKeeper(IStateFile& file, const std::int64_t& nowMs) : file_(file), nowMs_(nowMs) {}
    void Keep(TWork work) override {
        ++kept;
        if (hold) {
            held_.push_back(std::move(work));
            return;
        }
        Run(work);
    }
    void RunHeld() {
        std::vector<TWork> held = std::move(held_);
        held_.clear();
        for (const TWork& work : held) {
            Run(work);
        }
    }
    std::size_t Held() const { return held_.size(); }

    bool hold = false;
    int kept = 0;

private:
    void Run(const TWork& work) {
        const TThen then = work(file_, [this] { return nowMs_; });
        if (then) {
            then();
        }
    }
    IStateFile& file_;
    const std::int64_t& nowMs_;
    std::vector<TWork> held_;
};

// One window of the program: a clock with the file, and the worker it starts its orders on.
struct TWindow {
    TWindow(const std::int64_t& nowMs, IStateFile& file, TBootMark bootMark = kBoot,
            IStateFile* history = nullptr)
        : boot(std::move(bootMark)), worker(nowMs), keeper(file, nowMs),
          clock(worker,
                {[&nowMs] { return nowMs; },
                 [&nowMs] { return kLocalAtZero + static_cast<double>(nowMs) * kOneMsDays; },
                 [](std::int64_t) { return std::int64_t{0}; }, &keeper,
                 [this] { return this->boot; }, history}) {}
    // The window switches on and refreshes in one step.
    void SwitchOn() {
        clock.SwitchOn(0, kHost);
        clock.Refresh();
    }
    // Ends the running order with the outcome, if one runs.
    void EndWith(const TQueryOutcome& outcome) {
        if (clock.QueryRunning()) {
            clock.QueryEnded(worker.started.back().ticket, outcome);
        }
    }
    // This start of the system, as the clock reads it; a setting moves its
    // wall clock less tick count.
    TBootMark boot;
    TFakeWorker worker;
    TFakeStateKeeper keeper;
    TInternetClock clock;
};

class StoredScheduleTest : public ::testing::Test {
protected:
    TDateTime ServerNow() const { return kServerAtZero + static_cast<double>(nowMs) * kOneMsDays; }
    // A window switched on, asked at once and answered, then closed.
    void EarlierRun(const TQueryOutcome& outcome) {
        TWindow earlier(nowMs, file);
        earlier.clock.SwitchOn(0, kHost);
        earlier.clock.Refresh();
        ASSERT_EQ(earlier.worker.started.size(), 1u);
        earlier.EndWith(outcome);
        earlier.clock.SwitchOff();
    }
    // Refreshes once a second until an order starts: how long that took, or -1.
    std::int64_t WaitForStart(TWindow& window, std::int64_t limitMs) {
        const std::size_t before = window.worker.started.size();
        for (std::int64_t waited = 0; waited <= limitMs; waited += kSecond) {
            if (waited > 0) {
                nowMs += kSecond;
            }
            window.clock.Refresh();
            if (window.worker.started.size() > before) {
                return waited;
            }
        }
        return -1;
    }

    std::int64_t nowMs = 2 * kMsPerDay;
    test::TFakeStateFile file;
};

TEST_F(StoredScheduleTest, ARestartWithinTheSpacingShowsTheReplyAtOnceAndAsksNothing) {
    EarlierRun(Usable(ServerNow()));
    nowMs += 10 * kMinute;
    TWindow restarted(nowMs, file);
    restarted.SwitchOn();
    EXPECT_EQ(Readout(restarted.clock), TReadout::ServerTime);
    ASSERT_TRUE(restarted.clock.Shown());
    EXPECT_NEAR(ShownTime(restarted.clock), ServerNow(), kOneMsDays / 10);
    // Due 30 min after the reply, as if the program had never closed.
    EXPECT_EQ(WaitForStart(restarted, kSpacing), kSpacing - 10 * kMinute);
}

TEST_F(StoredScheduleTest, ARestartPastTheSpacingAsksAtTheFirstRefreshShowingTheReplyMeanwhile) {
    EarlierRun(Usable(ServerNow()));
    nowMs += kSpacing + kSecond;
    TWindow restarted(nowMs, file);
    restarted.SwitchOn();
    EXPECT_EQ(restarted.worker.started.size(), 1u);
    ASSERT_TRUE(restarted.clock.Shown());
    EXPECT_NEAR(ShownTime(restarted.clock), ServerNow(), kOneMsDays / 10);
}

TEST_F(StoredScheduleTest, ARestartRightAfterAFailureWaitsForTheFloorOnly) {
    EarlierRun(Silence());
    nowMs += 5 * kSecond;
    TWindow restarted(nowMs, file);
    restarted.SwitchOn();
    EXPECT_EQ(Readout(restarted.clock), TReadout::Blank);
    EXPECT_EQ(WaitForStart(restarted, kMinute), kFloor - 5 * kSecond);
}

TEST_F(StoredScheduleTest, TheRateSpacingHoldsAcrossARestart) {
    EarlierRun(Kiss("RATE"));
    nowMs += kMinute;
    TWindow restarted(nowMs, file);
    restarted.clock.SwitchOn(0, kHost);
    EXPECT_EQ(WaitForStart(restarted, 3 * kSpacing), 2 * kSpacing - kMinute);
}

// A step of the local clock, a sync's say, moves the wall clock less the
// tick count; the start of the system is what it was, and so is every term.
struct TStepCase {
    const char* name;
    bool rateKiss;
    std::int64_t stepMs;
};

void PrintTo(const TStepCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class SteppedClockTest : public StoredScheduleTest,
                         public ::testing::WithParamInterface<TStepCase> {};

TEST_P(SteppedClockTest, KeepsEveryTermOfTheRecord) {
    EarlierRun(GetParam().rateKiss ? Kiss("RATE") : Usable(ServerNow()));
    nowMs += kMinute;
    TBootMark stepped = kBoot;
    stepped.wallLessTickMs += GetParam().stepMs;
    TWindow restarted(nowMs, file, stepped);
    restarted.clock.SwitchOn(0, kHost);
    EXPECT_EQ(WaitForStart(restarted, 3 * kSpacing),
              (GetParam().rateKiss ? 2 * kSpacing : kSpacing) - kMinute);
}

INSTANTIATE_TEST_SUITE_P(Steps, SteppedClockTest,
                         ::testing::Values(TStepCase{"Ahead10s", false, 10 * kSecond},
                                           TStepCase{"Ahead120s", false, 120 * kSecond},
                                           TStepCase{"BackAnHour", false, -60 * kMinute},
                                           TStepCase{"RateAhead10s", true, 10 * kSecond},
                                           TStepCase{"RateAhead120s", true, 120 * kSecond}),
                         [](const ::testing::TestParamInfo<TStepCase>& testCase) {
                             return testCase.param.name;
                         });

TEST_F(StoredScheduleTest, AFallbackForTheStateFolderIsSaidAndTheFileStillShared) {
    file.whyNotStateFolder = "/home/ann/.local/state/quorvel: no space left on device; the file "
                             "is kept in /run/user/1000/quorvel";
    EarlierRun(Usable(ServerNow()));
    nowMs += kMinute;
    TWindow restarted(nowMs, file);
    restarted.SwitchOn();
    EXPECT_TRUE(restarted.worker.started.empty()) << "the record held was not used";
    EXPECT_EQ(Readout(restarted.clock), TReadout::ServerTime);
    EXPECT_EQ(restarted.clock.StateFileNote().whyFolderNotUsed, file.whyNotStateFolder);
}

// While the hint says why the file was not used as it should be, the file
// is read again now and then; the hint keeps its words meanwhile, and the
// line goes with the cause.
TEST_F(StoredScheduleTest, TheWordsOfAFallbackAreCheckedAgainWithoutAFlicker) {
    file.whyNotStateFolder = "/s/quorvel: read-only file system; the file is kept in /r/quorvel";
    EarlierRun(Usable(ServerNow()));
    nowMs += kMinute;
    TWindow window(nowMs, file);
    window.SwitchOn();
    ASSERT_TRUE(window.clock.HeldBack());
    ASSERT_TRUE(window.clock.StateFileNote().whyFolderNotUsed);
    window.keeper.hold = true;
    nowMs += TInternetClockTiming{}.noteRecheckMs;
    window.clock.Refresh();
    ASSERT_EQ(window.keeper.Held(), 1u) << "the file was not read again";
    EXPECT_TRUE(window.clock.HeldBack()) << "the hint lost its words while the file was read";
    file.whyNotStateFolder.reset();
    window.keeper.RunHeld();
    EXPECT_FALSE(window.clock.StateFileNote().Any());
    EXPECT_TRUE(window.worker.started.empty());
}

TEST_F(StoredScheduleTest, ARecordOfANewerVersionIsLeftAsItIsAndTheClockGoesByItsMemory) {
    EarlierRun(Kiss("RATE"));
    std::string newer = *file.Content();
    newer.replace(newer.find("record 3"), 8, "record 4");
    file.Content() = newer;
    nowMs += kMinute;
    TWindow window(nowMs, file);
    window.SwitchOn();
    // What it says is not understood here: this window goes by its own memory.
    EXPECT_EQ(window.worker.started.size(), 1u);
    window.EndWith(Usable(ServerNow()));
    EXPECT_EQ(file.Content(), newer);
    // The folder was used: only the record was left alone.
    const TStateFileNote& note = window.clock.StateFileNote();
    EXPECT_FALSE(note.whyFolderNotUsed);
    ASSERT_TRUE(note.whyRecordLeftAlone);
    EXPECT_NE(note.whyRecordLeftAlone->find("newer version"), std::string::npos);
}

TEST_F(StoredScheduleTest, AWriteThatFailsIsSaidInTheSystemsWords) {
    file.failWrites = true;
    TWindow window(nowMs, file);
    window.SwitchOn();
    ASSERT_EQ(window.worker.started.size(), 1u);
    EXPECT_EQ(window.clock.StateFileNote().whyFolderNotUsed,
              "/state/quorvel/internet-clock: no space left on device");
}

struct TUnusableFileCase {
    const char* name;
    // Turns the file the earlier run left into what the restart finds.
    std::function<void(test::TFakeStateFile&, TBootMark& boot)> damage;
};

void PrintTo(const TUnusableFileCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class UnusableFileTest : public StoredScheduleTest,
                         public ::testing::WithParamInterface<TUnusableFileCase> {};

TEST_P(UnusableFileTest, IsTheSameAsNone) {
    EarlierRun(Usable(ServerNow()));
    nowMs += kMinute;
    TBootMark boot = kBoot;
    GetParam().damage(file, boot);
    TWindow restarted(nowMs, file, boot);
    restarted.clock.SwitchOn(0, kHost);
    EXPECT_EQ(Readout(restarted.clock), TReadout::Blank);
    EXPECT_EQ(restarted.clock.Shown(), std::nullopt);
    EXPECT_EQ(WaitForStart(restarted, 0), 0);
    // And it is replaced by a good one.
    restarted.EndWith(Usable(ServerNow()));
    ASSERT_TRUE(file.Content());
    EXPECT_NE(DecodeClockRecord(*file.Content()), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnusableFileTest,
    ::testing::Values(TUnusableFileCase{"Missing", [](test::TFakeStateFile& f,
                                                      TBootMark&) { f.Content().reset(); }},
                      TUnusableFileCase{
                          "Empty", [](test::TFakeStateFile& f, TBootMark&) { f.Content() = ""; }},
                      TUnusableFileCase{"Truncated", [](test::TFakeStateFile& f,
                                                        TBootMark&) { f.Content()->resize(100); }},
                      TUnusableFileCase{"Garbled",
                                        [](test::TFakeStateFile& f, TBootMark&) {
                                            (*f.Content())[f.Content()->find("due ") + 4] = 'x';
                                        }},
                      TUnusableFileCase{"Foreign",
                                        [](test::TFakeStateFile& f, TBootMark&) {
                                            f.Content() = "[General]\ngeometry=@ByteArray(...)\n";
                                        }},
                      // The system started again: the same tick counts are other moments.
                      TUnusableFileCase{"FromAnEarlierBoot",
                                        [](test::TFakeStateFile&, TBootMark& boot) {
                                            boot.identity = "0d9b6c3e-7f1a-4e2d-8c5b-1a2b3c4d5e6f";
                                        }}),
    [](const ::testing::TestParamInfo<TUnusableFileCase>& testCase) {
        return testCase.param.name;
    });

TEST_F(StoredScheduleTest, AWriteThatFailsCostsOnlyTheMemory) {
    file.failWrites = true;
    TWindow window(nowMs, file);
    window.clock.SwitchOn(0, kHost);
    ASSERT_EQ(WaitForStart(window, 0), 0);
    window.EndWith(Usable(ServerNow()));
    EXPECT_GT(file.writes, 0);
    EXPECT_EQ(Readout(window.clock), TReadout::ServerTime);
    EXPECT_EQ(WaitForStart(window, 2 * kSpacing), kSpacing);
    // A restart knows nothing, and asks at once.
    window.EndWith(Usable(ServerNow()));
    TWindow restarted(nowMs, file);
    restarted.clock.SwitchOn(0, kHost);
    EXPECT_EQ(WaitForStart(restarted, 0), 0);
}

struct TWindowsCase {
    const char* name;
    bool serverAnswers;
    // Switching the second window on after a failure is a retry, as
    // switching one window off and on is.
    std::size_t retries;
};

void PrintTo(const TWindowsCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class TwoWindowsTest : public StoredScheduleTest,
                       public ::testing::WithParamInterface<TWindowsCase> {
protected:
    // Windows switched on within seconds of each other, refreshed once a
    // second for three hours, each order ending a second after it started:
    // the start of every request, whichever window asked.
    std::vector<std::int64_t> Run(std::size_t windowCount) {
        std::vector<std::unique_ptr<TWindow>> windows;
        for (std::size_t i = 0; i < windowCount; ++i) {
            windows.push_back(std::make_unique<TWindow>(nowMs, file));
        }
        std::vector<std::int64_t> starts;
        const std::int64_t endMs = nowMs + 3 * 60 * kMinute;
        for (int second = 0; nowMs < endMs; ++second, nowMs += kSecond) {
            for (std::size_t i = 0; i < windows.size(); ++i) {
                // The other window first on odd seconds: neither always wins.
                TWindow& w = *windows[(i + static_cast<std::size_t>(second)) % windows.size()];
                w.EndWith(GetParam().serverAnswers ? Usable(ServerNow()) : Silence());
                if (second >= static_cast<int>(3 * i)) {
                    w.clock.SwitchOn(0, kHost);
                }
                const std::size_t before = w.worker.started.size();
                w.clock.Refresh();
                if (w.worker.started.size() > before) {
                    starts.push_back(nowMs);
                }
            }
        }
        return starts;
    }
};

TEST_P(TwoWindowsTest, AskNoMoreOftenThanOne) {
    const std::vector<std::int64_t> alone = Run(1);
    file.Content().reset();
    nowMs += kMsPerDay;
    std::vector<std::int64_t> together = Run(2);
    EXPECT_GE(together.size(), alone.size());
    EXPECT_LE(together.size(), alone.size() + GetParam().retries);
    EXPECT_GE(alone.size(), GetParam().serverAnswers ? 6u : 10u);
    for (std::size_t i = 1; i < together.size(); ++i) {
        EXPECT_GE(together[i] - together[i - 1], kFloor) << "request " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, TwoWindowsTest,
                         ::testing::Values(TWindowsCase{"Answering", true, 0},
                                           TWindowsCase{"Silent", false, 1}),
                         [](const ::testing::TestParamInfo<TWindowsCase>& testCase) {
                             return testCase.param.name;
                         });

TEST_F(StoredScheduleTest, AWindowThatSeesTheOthersReplyShowsItAndAsksNothing) {
    TWindow first(nowMs, file);
    TWindow second(nowMs, file);
    first.clock.SwitchOn(0, kHost);
    first.clock.Refresh();
    second.clock.SwitchOn(0, kHost);
    second.clock.Refresh();
    EXPECT_TRUE(second.worker.started.empty()) << "asked while the other window's request ran";
    nowMs += kSecond;
    first.EndWith(Usable(ServerNow()));
    EXPECT_EQ(WaitForStart(second, kSpacing - 2 * kSecond), -1);
    EXPECT_EQ(Readout(second.clock), TReadout::ServerTime);
    ASSERT_TRUE(second.clock.Shown());
    EXPECT_NEAR(ShownTime(second.clock), ServerNow(), kOneMsDays / 10);
}

TEST_F(StoredScheduleTest, ARefusalSeenByOneWindowStopsTheOther) {
    TWindow first(nowMs, file);
    TWindow second(nowMs, file);
    first.clock.SwitchOn(0, kHost);
    first.clock.Refresh();
    second.clock.SwitchOn(0, kHost);
    nowMs += kSecond;
    first.EndWith(Kiss("DENY"));
    EXPECT_EQ(WaitForStart(second, kMsPerDay), -1);
    EXPECT_EQ(Readout(second.clock), TReadout::NoReply);
    // Switching on again is the user's retry, in either window.
    second.clock.SwitchOff();
    second.clock.SwitchOn(0, kHost);
    EXPECT_EQ(WaitForStart(second, 0), 0);
}

TEST_F(StoredScheduleTest, AZoneChangeAsksTheNewZoneAtOnceThoughTheFileHoldsTheOldStart) {
    TWindow window(nowMs, file);
    window.SwitchOn();
    ASSERT_EQ(window.worker.started.size(), 1u);
    nowMs += kSecond;
    window.clock.SwitchOn(1, kOtherHost);
    window.clock.Refresh();
    ASSERT_EQ(window.worker.started.size(), 2u);
    EXPECT_EQ(window.worker.started.back().order.host, kOtherHost);
    // Another window still counts the floor from either start.
    TWindow other(nowMs, file);
    other.SwitchOn();
    EXPECT_TRUE(other.worker.started.empty());
}

// --- The file kept off the window's thread ---------------------------------------

TEST_F(StoredScheduleTest, AWindowThatFindsAnothersRequestUnderWayShowsItsReplyAtTheNextRefresh) {
    std::vector<std::unique_ptr<TWindow>> windows;
    for (int i = 0; i < 5; ++i) {
        windows.push_back(std::make_unique<TWindow>(nowMs, file));
        windows.back()->SwitchOn();
    }
    std::size_t requests = 0;
    for (const auto& window : windows) {
        requests += window->worker.started.size();
    }
    ASSERT_EQ(requests, 1u);
    const TDateTime startedAt = kLocalAtZero + static_cast<double>(nowMs) * kOneMsDays;
    EXPECT_EQ(windows[1]->clock.Waiting(),
              (TWaiting{TWaitingFor::AnotherWindow, startedAt, kHost, {}}));
    nowMs += 300;
    windows[0]->EndWith(Usable(ServerNow()));
    // The next refresh of each reads the file again for the reply: none
    // sits blank for a back-off.
    nowMs += 700;
    for (const auto& window : windows) {
        window->clock.Refresh();
        EXPECT_EQ(Readout(window->clock), TReadout::ServerTime);
        ASSERT_TRUE(window->clock.Shown());
        EXPECT_NEAR(ShownTime(window->clock), ServerNow(), kOneMsDays / 10);
    }
    for (std::size_t i = 1; i < windows.size(); ++i) {
        EXPECT_EQ(WaitForStart(*windows[i], 0), -1);
        EXPECT_TRUE(windows[i]->worker.started.empty()) << "window " << i;
    }
}

// The first window is gone without a word (killed during its request):
// the back-off it recorded at its start holds for every window, which reads
// the file at each refresh for 2 s, then every 2 s, for an answer.
TEST_F(StoredScheduleTest, ARequestThatNeverEndsHoldsTheBackOffItRecorded) {
    TWindow first(nowMs, file);
    TWindow second(nowMs, file);
    first.SwitchOn();
    second.SwitchOn();
    const int readsAtStart = file.reads;
    const std::int64_t waited = WaitForStart(second, 2 * kMinute);
    EXPECT_EQ(waited, 64 * kSecond);
    EXPECT_GE(file.reads - readsAtStart, 64 / 2);
    EXPECT_LE(file.reads - readsAtStart, 2 + 64 / 2 + 2);
    // The request then is followed the same way.
    TWindow third(nowMs, file);
    third.SwitchOn();
    EXPECT_EQ(WaitForStart(third, kMinute), -1);
}

// A reply that comes long after the follow ends, from a window that was
// slow, or that stored it just before it was killed, shows within the
// follow interval of its arrival.
TEST_F(StoredScheduleTest, AWindowWithNothingToShowReadsTheFileUntilThereIsAnAnswer) {
    TWindow first(nowMs, file);
    TWindow second(nowMs, file);
    first.SwitchOn();
    second.SwitchOn();
    nowMs += 20 * kSecond;
    for (int i = 0; i < 20; ++i) {
        nowMs += kSecond;
        second.clock.Refresh();
    }
    ASSERT_EQ(second.clock.Shown(), std::nullopt);
    // Its words stay while the file is read again: no flicker at each reading.
    second.keeper.hold = true;
    nowMs += 2 * kSecond;
    second.clock.Refresh();
    ASSERT_EQ(second.keeper.Held(), 1u);
    EXPECT_EQ(second.clock.Waiting().value_or(TWaiting{}).what, TWaitingFor::AnotherWindow);
    second.keeper.hold = false;
    second.keeper.RunHeld();
    first.EndWith(Usable(ServerNow()));
    const std::int64_t storedMs = nowMs;
    while (!second.clock.Shown() && nowMs - storedMs <= 2 * kSecond) {
        nowMs += 250;
        second.clock.Refresh();
    }
    EXPECT_LE(nowMs - storedMs, 2 * kSecond);
    ASSERT_TRUE(second.clock.Shown());
    EXPECT_NEAR(ShownTime(second.clock), ServerNow(), kOneMsDays / 10);
    // With a reply to show, the file is left alone until the next due time.
    const int reads = file.reads;
    EXPECT_EQ(WaitForStart(second, kMinute), -1);
    EXPECT_EQ(file.reads, reads);
    EXPECT_TRUE(second.worker.started.empty());
}

// The other window writes while this one waits for the lock: what is
// decided under the lock goes by the time read once it was had.
TEST_F(StoredScheduleTest, ARecordWrittenDuringTheWaitForTheLockIsTakenAsOfThisBoot) {
    TWindow waiting(nowMs, file);
    TWindow other(nowMs, file);
    file.onLock = [&] {
        file.onLock = nullptr;
        other.SwitchOn();
        nowMs += 400;
    };
    waiting.SwitchOn();
    EXPECT_EQ(other.worker.started.size(), 1u);
    EXPECT_TRUE(waiting.worker.started.empty()) << "both windows asked";
    // And the other's record is whole: its host and the floor.
    const std::optional<TClockRecord> record = DecodeClockRecord(file.Content().value_or(""));
    ASSERT_TRUE(record);
    ASSERT_NE(record->Find(kHost), nullptr);
    EXPECT_TRUE(record->Find(kHost)->askingSinceMs);
}

// Seven windows switched on together, each on its own zone: one asks, the
// others are held back by the floor between any two requests, and each
// blank window says what it waits for from the first refresh on.
TEST_F(StoredScheduleTest, EveryBlankWindowSaysWhatItWaitsFor) {
    std::vector<std::unique_ptr<TWindow>> windows;
    for (int zone = 0; zone < 7; ++zone) {
        windows.push_back(std::make_unique<TWindow>(nowMs, file));
        windows.back()->clock.SwitchOn(zone, "zone" + std::to_string(zone) + ".pool.test");
        windows.back()->clock.Refresh();
    }
    const auto localAt = [](std::int64_t ms) {
        return kLocalAtZero + static_cast<double>(ms) * kOneMsDays;
    };
    const std::int64_t startMs = nowMs;
    ASSERT_EQ(windows[0]->worker.started.size(), 1u);
    EXPECT_EQ(windows[0]->clock.Waiting(),
              (TWaiting{TWaitingFor::Reply, localAt(startMs), "zone0.pool.test", {}}));
    for (std::size_t i = 1; i < windows.size(); ++i) {
        const std::optional<TWaiting> waiting = windows[i]->clock.Waiting();
        ASSERT_TRUE(waiting) << "window " << i;
        EXPECT_EQ(waiting->what, TWaitingFor::Spacing) << "window " << i;
        // The floor counts from the start recorded, until that request ends.
        EXPECT_NEAR(waiting->at, localAt(startMs + kFloor), kOneMsDays / 10) << "window " << i;
    }
    nowMs += kSecond;
    windows[0]->EndWith(Silence());
    // Each reads the file again within the follow interval, and learns of its end.
    nowMs += 2 * kSecond;
    for (std::size_t i = 1; i < windows.size(); ++i) {
        windows[i]->clock.Refresh();
        EXPECT_NEAR(windows[i]->clock.Waiting().value_or(TWaiting{}).at,
                    localAt(startMs + kSecond + kFloor), kOneMsDays / 10)
            << "window " << i;
    }
}

// A busy lock delays the check; it never uses it up. An earlier session's
// failure in the file is still taken as a switch-on takes it: retried.
TEST_F(StoredScheduleTest, ALockHeldElsewhereDelaysTheCheckAndSaysSo) {
    EarlierRun(Silence());
    nowMs += kFloor;
    TWindow window(nowMs, file);
    window.keeper.hold = true;
    const int lockedCalls = file.lockedCalls;
    window.SwitchOn();
    // Nothing of the file runs on the window's thread.
    EXPECT_EQ(file.lockedCalls, lockedCalls);
    EXPECT_EQ(window.keeper.Held(), 1u);
    EXPECT_EQ(window.clock.Waiting()->what, TWaitingFor::StateFile);
    file.lockBusy = true;
    window.keeper.RunHeld();
    EXPECT_TRUE(window.worker.started.empty());
    EXPECT_EQ(Readout(window.clock), TReadout::Blank);
    EXPECT_EQ(window.clock.Waiting()->what, TWaitingFor::LockedFile);
    // The lock is free again: the request follows at the next refresh.
    file.lockBusy = false;
    window.keeper.hold = false;
    EXPECT_EQ(WaitForStart(window, kSecond), 0);
    EXPECT_EQ(window.clock.Waiting()->what, TWaitingFor::Reply);
}

TEST_F(StoredScheduleTest, WithNoPlaceForTheFileTheClockGoesByItsMemory) {
    EarlierRun(Usable(ServerNow()));
    file.noPlace = "/home/ann/.local/state/quorvel can be written by other users; "
                   "/run/user/1000/quorvel belongs to another user";
    TWindow window(nowMs, file);
    window.SwitchOn();
    // The forged or foreign record decides nothing: the window asks.
    EXPECT_EQ(window.worker.started.size(), 1u);
    EXPECT_EQ(window.clock.StateFileNote().whyFolderNotUsed, file.noPlace);
    window.EndWith(Usable(ServerNow()));
    EXPECT_EQ(WaitForStart(window, kSpacing), kSpacing);
}

// What one check found is no verdict for the rest of the run: the next
// check tries the file again, and once the cause is gone the windows meet
// in it again, and the words go with it.
struct TPassingFaultCase {
    const char* name;
    void (*arrange)(test::TFakeStateFile& file);
    void (*clear)(test::TFakeStateFile& file);
};

void PrintTo(const TPassingFaultCase& c, std::ostream* out) {
    *out << c.name;
}

class PassingFaultTest : public StoredScheduleTest,
                         public ::testing::WithParamInterface<TPassingFaultCase> {};

TEST_P(PassingFaultTest, TheFileIsTriedAgainAndTheWindowsMeetInItOnceTheCauseIsGone) {
    test::TFakeStateFile second = test::TFakeStateFile::SameUser(file);
    GetParam().arrange(file);
    GetParam().arrange(second);
    TWindow a(nowMs, file);
    TWindow b(nowMs, second);
    a.SwitchOn();
    b.SwitchOn();
    // Neither can tell of the other: each asks by its own memory.
    ASSERT_EQ(a.worker.started.size(), 1u);
    ASSERT_EQ(b.worker.started.size(), 1u);
    EXPECT_TRUE(a.clock.StateFileNote().Any());
    GetParam().clear(file);
    GetParam().clear(second);
    a.EndWith(Usable(ServerNow()));
    b.EndWith(Usable(ServerNow()));
    // The words go at the next check, soon after the cause.
    for (std::int64_t waited = 0; waited < kMinute; waited += kSecond) {
        nowMs += kSecond;
        a.clock.Refresh();
        b.clock.Refresh();
    }
    EXPECT_FALSE(a.clock.StateFileNote().Any());
    EXPECT_FALSE(b.clock.StateFileNote().Any());
    // One request for both in the spacing after.
    for (std::int64_t waited = 0; waited <= kSpacing + kMinute; waited += kSecond) {
        nowMs += kSecond;
        a.EndWith(Usable(ServerNow()));
        b.EndWith(Usable(ServerNow()));
        a.clock.Refresh();
        b.clock.Refresh();
    }
    EXPECT_EQ(a.worker.started.size() + b.worker.started.size(), 3u);
    EXPECT_EQ(Readout(a.clock), TReadout::ServerTime);
    EXPECT_EQ(Readout(b.clock), TReadout::ServerTime);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PassingFaultTest,
    ::testing::Values(TPassingFaultCase{
                          "NoPlace",
                          [](test::TFakeStateFile& f) {
                              f.noPlace = "/s/quorvel: no space left on device; /run/user/1000: "
                                          "no space left on device";
                          },
                          [](test::TFakeStateFile& f) { f.noPlace.reset(); }},
                      TPassingFaultCase{"NewerRecord",
                                        [](test::TFakeStateFile& f) {
                                            f.Content() = "quorvel internet clock record 9\n";
                                        },
                                        [](test::TFakeStateFile& f) { f.Content().reset(); }}),
    [](const ::testing::TestParamInfo<TPassingFaultCase>& c) { return std::string(c.param.name); });

// The state folder goes bad while windows run, and is mended later: the
// windows move to the fallback and back, and neither move costs the terms
// that the place they left still holds.
struct TFolderChangeCase {
    const char* name;
    TQueryOutcome first;
    // When asked again after the first, and what then comes: the terms
    // known in the fallback are those the mended folder must not lose.
    std::int64_t secondAfterMs;
    TQueryOutcome second;
    // How long after the first no window may ask again.
    std::int64_t quietMs;
};

void PrintTo(const TFolderChangeCase& c, std::ostream* out) {
    *out << c.name;
}

class FolderChangeTest : public StoredScheduleTest,
                         public ::testing::WithParamInterface<TFolderChangeCase> {};

TEST_P(FolderChangeTest, NoMoveBetweenThePlacesCostsTheTermsTheOtherHolds) {
    const TFolderChangeCase& c = GetParam();
    std::vector<test::TFakeStateFile> files(3, test::TFakeStateFile::SameUser(file));
    std::vector<std::unique_ptr<TWindow>> windows;
    const auto requests = [&] {
        std::size_t count = 0;
        for (auto& window : windows) {
            count += window->worker.started.size();
        }
        return count;
    };
    windows.push_back(std::make_unique<TWindow>(nowMs, files[0]));
    windows[0]->SwitchOn();
    windows[0]->EndWith(c.first);
    const std::int64_t firstAt = nowMs;
    // The folder goes bad: every window now keeps the file in the fallback.
    file.MovePlace();
    for (auto& f : files) {
        f.whyNotStateFolder = "/s/quorvel: no space left on device; the file is kept in "
                              "/run/user/1000/quorvel";
    }
    nowMs += 20 * kSecond;
    windows.push_back(std::make_unique<TWindow>(nowMs, files[1]));
    windows[1]->SwitchOn();
    EXPECT_EQ(requests(), 1u) << "a window in the fallback ignored the state folder's terms";
    while (nowMs < firstAt + c.secondAfterMs) {
        nowMs += kSecond;
        windows[0]->clock.Refresh();
        windows[1]->clock.Refresh();
    }
    // The reply comes a moment after the request.
    nowMs += 100;
    for (auto& window : windows) {
        window->EndWith(c.second);
    }
    const std::size_t afterSecond = requests();
    // Mended: the windows move back to the state folder, which still holds
    // its old record; the fallback holds the later terms.
    file.MovePlace();
    for (auto& f : files) {
        f.whyNotStateFolder.reset();
    }
    // The words go soon after, though the windows have nothing to ask yet.
    for (std::int64_t waited = 0; waited <= TInternetClockTiming{}.noteRecheckMs;
         waited += kSecond) {
        nowMs += kSecond;
        windows[0]->clock.Refresh();
        windows[1]->clock.Refresh();
    }
    EXPECT_FALSE(windows[0]->clock.StateFileNote().Any()) << "the words went stale";
    EXPECT_FALSE(windows[1]->clock.StateFileNote().Any()) << "the words went stale";
    windows.push_back(std::make_unique<TWindow>(nowMs, files[2]));
    windows[2]->SwitchOn();
    const std::int64_t secondAt = nowMs;
    while (nowMs < secondAt + c.quietMs - kMinute) {
        nowMs += kSecond;
        for (auto& window : windows) {
            window->clock.Refresh();
        }
    }
    EXPECT_EQ(requests(), afterSecond) << "a window asked within the terms the fallback kept";
    // Every window shows what the first shows: none says it asked too often
    // while the others show the time.
    for (auto& window : windows) {
        EXPECT_EQ(Readout(window->clock), Readout(windows[0]->clock));
        EXPECT_FALSE(window->clock.StateFileNote().Any());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderChangeTest,
                         ::testing::Values(
                             // A request in the fallback, at its due time: the mended folder's
                             // old record would have it due again at once.
                             TFolderChangeCase{"RequestInTheFallback", Usable(kServerAtZero),
                                               kSpacing, Usable(kServerAtZero), kSpacing},
                             TFolderChangeCase{"RateKissInTheFallback", Usable(kServerAtZero),
                                               kSpacing, Kiss("RATE"), 2 * kSpacing},
                             // A RATE kiss kept in the state folder, across a full disk.
                             TFolderChangeCase{"RateKissAcrossAFullDisk", Kiss("RATE"),
                                               2 * kSpacing, Kiss("RATE"), 4 * kSpacing}),
                         [](const ::testing::TestParamInfo<TFolderChangeCase>& c) {
                             return std::string(c.param.name);
                         });

TEST_F(StoredScheduleTest, AReplyFromTheFileIsShownButNeverSetsTheClock) {
    // A reply of another process, 5 s old: as a forged record would hold it.
    EarlierRun(Usable(ServerNow()));
    nowMs += 5 * kSecond;
    TWindow window(nowMs, file);
    window.SwitchOn();
    ASSERT_EQ(Readout(window.clock), TReadout::ServerTime);
    window.clock.SyncClicked();
    // Within the floor it waits, then asks the server itself.
    EXPECT_EQ(WaitForStart(window, kMinute), kFloor - 5 * kSecond);
    ASSERT_EQ(window.worker.started.back().order.kind, TQueryKind::Sync);
    // Only a reply of its own is used for a later click.
    TQueryOutcome own = Usable(ServerNow());
    own.arrivedMs = nowMs;
    window.EndWith(own);
    nowMs += 2 * kSecond;
    window.clock.SyncClicked();
    ASSERT_EQ(window.worker.started.back().order.kind, TQueryKind::SetClock);
    // The reply's clock value carried 2 s on, against the clock as it reads now.
    const TDateTime localNow = kLocalAtZero + static_cast<double>(nowMs) * kOneMsDays;
    EXPECT_NEAR(window.worker.started.back().order.offsetDays,
                own.reply->serverTime + 2 * kSecondDays - localNow, kOneMsDays / 10);
}

TEST_F(StoredScheduleTest, AClockSilentBecauseOfStoredTermsSaysUntilWhen) {
    EarlierRun(Kiss("RATE"));
    nowMs += kMinute;
    TWindow restarted(nowMs, file);
    restarted.SwitchOn();
    EXPECT_TRUE(restarted.worker.started.empty());
    const std::optional<THeldBack> held = restarted.clock.HeldBack();
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->replyHeld);
    EXPECT_NEAR(held->nextAt,
                kLocalAtZero + static_cast<double>(nowMs + 2 * kSpacing - kMinute) * kOneMsDays,
                kOneMsDays / 10);
}

// --- The history, beside the terms ------------------------------------------

class ClockHistoryKeptTest : public StoredScheduleTest {
protected:
    // A window that measures once and then syncs from a fresh query.
    void MeasureAndSync(TWindow& window) {
        window.SwitchOn();
        ASSERT_EQ(window.worker.started.size(), 1u);
        window.EndWith(Usable(ServerNow()));
        nowMs += kSpacing;
        window.clock.SyncClicked();
        ASSERT_EQ(window.worker.started.size(), 2u);
        ASSERT_EQ(window.worker.started.back().order.kind, TQueryKind::Sync);
        TQueryOutcome synced = Usable(ServerNow());
        synced.clockSet = TClockSetOutcome{TClockSetResult::Set, ""};
        window.boot.wallLessTickMs += 300;
        window.EndWith(synced);
    }
    std::optional<TClockHistory> Kept() {
        return history.Content() ? DecodeClockHistory(*history.Content()) : std::nullopt;
    }
    test::TFakeStateFile history;
};

TEST_F(ClockHistoryKeptTest, EachMeasurementAndSettingIsKeptForEveryWindow) {
    TWindow window(nowMs, file, kBoot, &history);
    const std::int64_t firstMs = nowMs;
    MeasureAndSync(window);
    const std::optional<TClockHistory> kept = Kept();
    ASSERT_TRUE(kept);
    EXPECT_EQ(window.clock.History(), *kept);
    ASSERT_EQ(kept->measurements.size(), 2u);
    const THistoryMeasurement& first = kept->measurements[0];
    EXPECT_EQ(first.at, (THistoryMoment{kBoot.wallLessTickMs + firstMs, firstMs, kBoot.identity}));
    EXPECT_EQ(first.host, kHost);
    EXPECT_EQ(first.offsetUs, 300'000);
    // Half the round trip of 23 ms.
    EXPECT_EQ(first.boundUs, 11'500);
    EXPECT_FALSE(first.authenticated);
    // The setting after the sync's measurement, which was measured against
    // the wall clock as it read before: no one else stepped the clock.
    EXPECT_EQ(kept->measurements[1].at.utcMs, kBoot.wallLessTickMs + nowMs);
    ASSERT_EQ(kept->steps.size(), 1u);
    EXPECT_EQ(kept->steps[0].by, THistoryStep::TBy::Quorvel);
    EXPECT_EQ(kept->steps[0].amountUs, 300'000);
    EXPECT_GT(kept->steps[0].at.tickMs, kept->measurements[1].at.tickMs);
    // A restart reads it when switched on.
    TWindow restarted(nowMs, file, kBoot, &history);
    restarted.clock.SwitchOn(0, kHost);
    EXPECT_EQ(restarted.clock.History(), *kept);
    EXPECT_GT(restarted.clock.HistoryChanges(), 0u);
}

struct TTermsFaultCase {
    const char* name;
    std::function<void(test::TFakeStateFile&)> fault;
};

void PrintTo(const TTermsFaultCase& c, std::ostream* out) {
    *out << c.name;
}

class TermsFaultTest : public ClockHistoryKeptTest,
                       public ::testing::WithParamInterface<TTermsFaultCase> {};

TEST_P(TermsFaultTest, CostsTheHistoryNothing) {
    TWindow window(nowMs, file, kBoot, &history);
    window.SwitchOn();
    ASSERT_EQ(window.worker.started.size(), 1u);
    // Once the request went: the terms of its end are not kept.
    GetParam().fault(file);
    window.EndWith(Usable(ServerNow()));
    const std::optional<TClockHistory> kept = Kept();
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->measurements.size(), 1u);
    EXPECT_EQ(kept->measurements[0].offsetUs, 300'000);
    EXPECT_EQ(window.clock.History(), *kept);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TermsFaultTest,
    ::testing::Values(
        TTermsFaultCase{
            "NewerRecord",
            [](test::TFakeStateFile& f) { f.Content() = "quorvel internet clock record 9\n"; }},
        TTermsFaultCase{"Damaged", [](test::TFakeStateFile& f) { f.Content() = "garbage"; }},
        TTermsFaultCase{"LockHeldElsewhere", [](test::TFakeStateFile& f) { f.lockBusy = true; }},
        TTermsFaultCase{"NoPlace", [](test::TFakeStateFile& f) { f.noPlace = "/state: gone"; }},
        TTermsFaultCase{"Full", [](test::TFakeStateFile& f) { f.failWrites = true; }}),
    [](const ::testing::TestParamInfo<TTermsFaultCase>& c) { return c.param.name; });

class HistoryFaultOfClockTest : public ClockHistoryKeptTest,
                                public ::testing::WithParamInterface<const char*> {};

TEST_P(HistoryFaultOfClockTest, CostsTheTermsNothing) {
    history.Content() = GetParam();
    TWindow window(nowMs, file, kBoot, &history);
    MeasureAndSync(window);
    ASSERT_TRUE(file.Content());
    const std::optional<TClockRecord> record = DecodeClockRecord(*file.Content());
    ASSERT_TRUE(record);
    ASSERT_NE(record->Find(kHost), nullptr);
    EXPECT_EQ(record->Find(kHost)->latest, TLastResult::Usable);
    EXPECT_FALSE(window.clock.StateFileNote().Any());
    // The window still tells what it measured, and why the file does not
    // keep it where it says nothing of a newer program's.
    EXPECT_EQ(window.clock.History().measurements.size(), 2u);
    const bool newer = std::string(GetParam()).rfind("quorvel clock history 9", 0) == 0;
    EXPECT_EQ(window.clock.HistoryNotKept().has_value(), newer);
}

INSTANTIATE_TEST_SUITE_P(Histories, HistoryFaultOfClockTest,
                         ::testing::Values("quorvel clock history 9\nof a later program\n",
                                           "quorvel clock history 1\nm 1 2\n", ""));

} // namespace
} // namespace quorvel
