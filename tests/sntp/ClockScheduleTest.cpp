/*
 * Tests the per-host schedule of clock queries and how it is shared through the record. PlanNow
 * turns a schedule, a pending sync and any queries left running into one plan: wait with a reason,
 * follow another window's request, ask, or set the clock from this program's own reply. TakeFound
 * updates the terms after a result, TakeAsSwitchedOn clears what a user's switch-on retries, and
 * Merge and Adopt move terms between a schedule and the record. DecideUnderLock chains these over
 * the record read under the lock and returns the plan, together with any record to write back.
 */
#include "sntp/ClockSchedule.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quorvel {
namespace {

// All times are milliseconds on one clock, with now at 10 minutes.
constexpr std::int64_t kSecond = kMsPerSecond;
constexpr std::int64_t kNow = 10 * kMsPerMinute;
// Default timing; the cases below imply a 30-minute spacing, a 15 s floor between requests, a
// first back-off of 64 s, a 2 s follow of another window's request and a 15 s reuse of this
// program's own reply.
const TInternetClockTiming kTiming;
const std::string kHost = "europe.pool.test";

// A host heard of once, with a usable reply a minute ago, due in 29 minutes.
TSchedule Answered() {
    TSchedule schedule;
    schedule.host = kHost;
    schedule.terms = FirstTerms(kTiming, 0);
    schedule.terms.changedMs = kNow - 60 * kSecond;
    schedule.terms.latest = TLastResult::Usable;
    schedule.terms.reply = THeldReply{46'000.5, kNow - 60 * kSecond};
    schedule.terms.nextDueMs = kNow + 29 * kMsPerMinute;
    // The last request ended a minute ago, well past the floor, so only the due time holds the
    // next request back.
    schedule.lastRequestEndMs = kNow - 60 * kSecond;
    return schedule;
}

// What a plan came to, in one comparable line.
std::string Describe(const TPlan& plan) {
    if (const auto* wait = std::get_if<TWait>(&plan)) {
        // Indexed by the wait reason's underlying value, so this list must follow the order of
        // that enum.
        static const char* const kReasons[] = {"due", "floor", "left-running", "setting",
                                               "refusal"};
        std::string text = std::string("wait ") + kReasons[static_cast<int>(wait->reason)];
        // Times print relative to kNow; a wait with no end prints its reason only.
        return wait->untilMs ? text + " " + std::to_string(*wait->untilMs - kNow) : text;
    }
    if (const auto* follow = std::get_if<TFollow>(&plan)) {
        return "follow " + std::to_string(follow->untilMs - kNow);
    }
    if (const auto* ask = std::get_if<TAsk>(&plan)) {
        return ask->kind == TQueryKind::Sync ? "ask sync" : "ask refresh";
    }
    // The only alternative left in the variant.
    return "set from own reply";
}

// given edits the Answered schedule; left says whether a query to this host, or a clock setting,
// is still running from before.
struct TPlanCase {
    const char* name;
    std::function<void(TSchedule&)> given;
    bool syncPending;
    TLeftRunning left;
    // Times are relative to now.
    const char* expected;
};

void PrintTo(const TPlanCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class PlanNowTest : public ::testing::TestWithParam<TPlanCase> {};

TEST_P(PlanNowTest, DecidesOneRuleARow) {
    TSchedule schedule = Answered();
    GetParam().given(schedule);
    EXPECT_EQ(Describe(PlanNow(schedule, kTiming, GetParam().syncPending, GetParam().left, kNow)),
              GetParam().expected);
}

// Worked values: due in 29 minutes is 1 740 000. Requests that ended 5 s, 1 s and 10 s ago wait 10
// 000, 14 000 and 5 000 under a 15 s floor. A request marked by another window 500 ms ago is
// followed for 1 500 more, and at 2 s it has lapsed. An own reply 14 999 ms old is reused for a
// sync, while one 15 000 ms old makes it ask although nothing is due.
INSTANTIATE_TEST_SUITE_P(
    Rules, PlanNowTest,
    ::testing::Values(
        TPlanCase{
            "WithinTheSpacingWaitsForTheDueTime", [](TSchedule&) {}, false, {}, "wait due 1740000"},
        TPlanCase{"PastTheDueTimeAsks",
                  [](TSchedule& s) { s.terms.nextDueMs = kNow; },
                  false,
                  {},
                  "ask refresh"},
        TPlanCase{"TheFloorOutlastsTheDueTime",
                  [](TSchedule& s) {
                      s.terms.nextDueMs = kNow;
                      s.lastRequestEndMs = kNow - 5 * kSecond;
                  },
                  false,
                  {},
                  "wait floor 10000"},
        TPlanCase{"TheFloorCountsForAnyHost",
                  [](TSchedule& s) {
                      s.terms = FirstTerms(kTiming, kNow);
                      // Fresh terms due now still wait the floor: any host's request holds the
                      // next one back.
                      s.lastRequestEndMs = kNow - kSecond;
                  },
                  false,
                  {},
                  "wait floor 14000"},
        TPlanCase{"AnotherWindowsRequestIsFollowed",
                  [](TSchedule& s) {
                      s.terms.nextDueMs = kNow;
                      s.terms.askingSinceMs = kNow - 500;
                  },
                  false,
                  {},
                  "follow 1500"},
        TPlanCase{"AFollowEndsWhenItsReplyCouldHaveCome",
                  [](TSchedule& s) {
                      s.terms.nextDueMs = kNow;
                      s.terms.askingSinceMs = kNow - 2 * kSecond;
                  },
                  false,
                  {},
                  "ask refresh"},
        TPlanCase{"AQueryLeftRunningToTheHostHoldsBackItsNext",
                  [](TSchedule& s) { s.terms.nextDueMs = kNow; },
                  false,
                  {true, false},
                  "wait left-running"},
        TPlanCase{"ARefusalAsksNothingEvenForASync",
                  [](TSchedule& s) { s.terms.latest = TLastResult::Refused; },
                  true,
                  {},
                  "wait refusal"},
        TPlanCase{"ASyncWithinTheReuseSetsFromTheOwnReply",
                  [](TSchedule& s) {
                      // Only ownReply can set the clock; terms.reply came from the record and, in
                      // a later case, only waits.
                      s.ownReply = THeldReply{46'000.5, kNow - 14'999};
                  },
                  true,
                  {},
                  "set from own reply"},
        TPlanCase{"ASyncPastTheReuseAsksThoughNotDue",
                  [](TSchedule& s) {
                      s.ownReply = THeldReply{46'000.5, kNow - 15'000};
                  },
                  true,
                  {},
                  "ask sync"},
        TPlanCase{"ASyncWaitsForTheFloor",
                  [](TSchedule& s) { s.lastRequestEndMs = kNow - 10 * kSecond; },
                  true,
                  {},
                  "wait floor 5000"},
        TPlanCase{"AReplyFromTheFileNeverSetsTheClock",
                  [](TSchedule& s) { s.lastRequestEndMs = kNow - 2 * kSecond; },
                  true,
                  {},
                  "wait floor 13000"},
        TPlanCase{"ASyncWaitsForASettingLeftRunning",
                  [](TSchedule& s) { s.ownReply = s.terms.reply; },
                  true,
                  {false, true},
                  "wait setting"},
        TPlanCase{"ASyncAsksNoHostWithAQueryLeftRunning",
                  [](TSchedule&) {},
                  true,
                  {true, false},
                  "wait left-running"}),
    [](const ::testing::TestParamInfo<TPlanCase>& testCase) { return testCase.param.name; });

// The held server time is carried forward by the reply's age in days: 46 000.5 + 2 / 86 400.
TEST(PlanNowTest, ASyncFromTheOwnReplyCarriesItsTimeToNow) {
    TSchedule schedule = Answered();
    schedule.ownReply = THeldReply{46'000.5, kNow - 2 * kSecond};
    const TPlan plan = PlanNow(schedule, kTiming, true, {}, kNow);
    ASSERT_TRUE(std::holds_alternative<TSetFromOwnReply>(plan));
    EXPECT_NEAR(std::get<TSetFromOwnReply>(plan).clockValue,
                46'000.5 + 2.0 / static_cast<double>(kSecondsPerDay), 1e-9);
}

// dueInMs is relative to kNow; spacingMs and backOffMs are what the terms hold afterwards.
struct TFoundCase {
    const char* name;
    TLastResult before;
    TFound found;
    TLastResult latest;
    std::int64_t dueInMs;
    std::int64_t spacingMs;
    std::int64_t backOffMs;
};

void PrintTo(const TFoundCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class TakeFoundTest : public ::testing::TestWithParam<TFoundCase> {};

// Each case starts with a 128 s back-off and passes a 7 s jitter, so the effects of both can be
// seen.
TEST_P(TakeFoundTest, SetsTheNextDueTime) {
    const TFoundCase& c = GetParam();
    TZoneTerms terms = FirstTerms(kTiming, 0);
    terms.latest = c.before;
    terms.backOffMs = 128 * kSecond;
    TakeFound(terms, kTiming, c.found, kNow, 7 * kSecond);
    EXPECT_EQ(terms.latest, c.latest);
    EXPECT_EQ(terms.nextDueMs - kNow, c.dueInMs);
    EXPECT_EQ(terms.regularSpacingMs, c.spacingMs);
    EXPECT_EQ(terms.backOffMs, c.backOffMs);
}

constexpr std::int64_t kHalfHour = 30 * kMsPerMinute;

// Usable: due in 1 800 000 + 7 000 and the back-off resets to 64 s. Failure: due in the 128 s
// back-off, which then doubles to 256 s. Rate: the spacing doubles to an hour and is due 3 607 000
// later. Refusal: nextDueMs stays at FirstTerms' 0, that is −kNow from now.
INSTANTIATE_TEST_SUITE_P(
    Rules, TakeFoundTest,
    ::testing::Values(
        // The spacing plus the jitter; the back-off starts over.
        TFoundCase{"UsableReply", TLastResult::Failed, TFound::Usable, TLastResult::Usable,
                   kHalfHour + 7 * kSecond, kHalfHour, 64 * kSecond},
        // The back-off, then doubled for the next failure.
        TFoundCase{"Failure", TLastResult::Usable, TFound::Failure, TLastResult::Failed,
                   128 * kSecond, kHalfHour, 256 * kSecond},
        // The spacing doubles at once.
        TFoundCase{"Rate", TLastResult::Usable, TFound::RateKiss, TLastResult::RateLimited,
                   2 * kHalfHour + 7 * kSecond, 2 * kHalfHour, 128 * kSecond},
        // Nothing is due any more; the due time is left as it was.
        TFoundCase{"Refusal", TLastResult::Usable, TFound::RefusingKiss, TLastResult::Refused,
                   -kNow, kHalfHour, 128 * kSecond}),
    [](const ::testing::TestParamInfo<TFoundCase>& testCase) { return testCase.param.name; });

// Ten doublings would pass both caps: the back-off stops at the 30-minute spacing and the rate
// spacing stops at a day.
TEST(TakeFoundTest, TheBackOffStopsAtTheSpacingAndTheRateSpacingAtADay) {
    TZoneTerms terms = FirstTerms(kTiming, 0);
    for (int i = 0; i < 10; ++i) {
        TakeFound(terms, kTiming, TFound::Failure, kNow, 0);
    }
    EXPECT_EQ(terms.backOffMs, kHalfHour);
    for (int i = 0; i < 10; ++i) {
        TakeFound(terms, kTiming, TFound::RateKiss, kNow, 0);
    }
    EXPECT_EQ(terms.regularSpacingMs, kMsPerDay);
}

struct TSwitchOnCase {
    const char* name;
    TLastResult latest;
    std::int64_t dueInMs;
    bool askingElsewhere;
    TLastResult latestAfter;
    std::int64_t dueInMsAfter;
};

void PrintTo(const TSwitchOnCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class SwitchOnTest : public ::testing::TestWithParam<TSwitchOnCase> {};

// Failure and refusal results go back to None and are due now. A due time already past becomes
// now, and any other due time stays. A request marked elsewhere keeps both the due time and the
// back-off.
TEST_P(SwitchOnTest, KeepsOnlyTheTermsTheServerSet) {
    const TSwitchOnCase& c = GetParam();
    TSchedule schedule = Answered();
    schedule.terms.latest = c.latest;
    schedule.terms.nextDueMs = kNow + c.dueInMs;
    schedule.terms.backOffMs = 256 * kSecond;
    if (c.askingElsewhere) {
        schedule.terms.askingSinceMs = kNow - 5 * kSecond;
    }
    TakeAsSwitchedOn(schedule, kTiming, kNow);
    EXPECT_EQ(schedule.terms.latest, c.latestAfter);
    EXPECT_EQ(schedule.terms.nextDueMs - kNow, c.dueInMsAfter);
    // The back-off resets to the first 64 s exactly when the due time is moved to now; otherwise
    // 256 s is kept.
    EXPECT_EQ(schedule.terms.backOffMs, c.dueInMsAfter > 0 ? 256 * kSecond : 64 * kSecond);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SwitchOnTest,
    ::testing::Values(TSwitchOnCase{"AUsableReplyKeepsItsSpacing", TLastResult::Usable,
                                    60 * kSecond, false, TLastResult::Usable, 60 * kSecond},
                      TSwitchOnCase{"RateKeepsItsSpacing", TLastResult::RateLimited, 60 * kSecond,
                                    false, TLastResult::RateLimited, 60 * kSecond},
                      // Switching on is the user's retry.
                      TSwitchOnCase{"AFailureIsRetried", TLastResult::Failed, 60 * kSecond, false,
                                    TLastResult::None, 0},
                      TSwitchOnCase{"ARefusalIsAskedAnew", TLastResult::Refused, 60 * kSecond,
                                    false, TLastResult::None, 0},
                      TSwitchOnCase{"PastTheSpacingAsksAtOnce", TLastResult::Usable, -kSecond,
                                    false, TLastResult::Usable, 0},
                      // Another window's request not seen to end: it may have crashed.
                      TSwitchOnCase{"AnUnendedRequestsBackOffHolds", TLastResult::None,
                                    60 * kSecond, true, TLastResult::None, 60 * kSecond}),
    [](const ::testing::TestParamInfo<TSwitchOnCase>& testCase) { return testCase.param.name; });

// Two windows' terms for one host: the later change wins, the later floor holds.
TEST(MergeTest, TheLaterTermsWinAndTheLaterFloorHolds) {
    TClockRecord record;
    record.lastRequestMs = kNow - 3 * kSecond;
    TZoneTerms stored = FirstTerms(kTiming, 0);
    stored.changedMs = kNow - kSecond;
    stored.latest = TLastResult::Failed;
    record.Put(kHost, stored);

    TSchedule older = Answered();
    // The stored terms changed 1 s ago and these a minute ago, so the record keeps Failed. Its
    // floor stays at kNow − 3 s, because this request ended earlier.
    Merge(record, older, &older.terms, std::nullopt);
    EXPECT_EQ(record.Find(kHost)->latest, TLastResult::Failed) << "older terms overwrote later";
    EXPECT_EQ(record.lastRequestMs, kNow - 3 * kSecond);

    TSchedule later = Answered();
    later.terms.changedMs = kNow;
    later.lastRequestEndMs = kNow;
    // The change at kNow is later, so these terms replace the stored ones and the floor moves to
    // kNow.
    Merge(record, later, &later.terms, std::nullopt);
    EXPECT_EQ(record.Find(kHost)->latest, TLastResult::Usable);
    EXPECT_EQ(record.lastRequestMs, kNow);

    TSchedule adopted = Answered();
    // Adopt reads back exactly the terms merged last.
    Adopt(adopted, record, kTiming, {}, kNow);
    EXPECT_EQ(adopted.terms, later.terms);
}

TEST(MergeTest, AnEndedRequestClearsOnlyItsOwnMark) {
    TClockRecord record;
    TZoneTerms stored = FirstTerms(kTiming, 0);
    stored.changedMs = kNow;
    stored.askingSinceMs = kNow - kSecond;
    record.Put(kHost, stored);
    const TSchedule schedule = Answered();
    // A null terms pointer writes no terms. The last argument is the start of this schedule's own
    // request, and the mark is cleared only when it matches: kNow − 2 s leaves a mark made at kNow
    // − 1 s.
    Merge(record, schedule, nullptr, kNow - 2 * kSecond);
    EXPECT_TRUE(record.Find(kHost)->askingSinceMs) << "another window's mark went";
    Merge(record, schedule, nullptr, kNow - kSecond);
    EXPECT_FALSE(record.Find(kHost)->askingSinceMs);
}

// Stored terms beyond what the timing allows are clamped when adopted: a spacing of 1 ms rises to
// 30 minutes, a 100-day back-off falls to 30 minutes, and a due time 300 days ahead falls to now +
// spacing + the largest jitter.
TEST(AdoptTest, StoredTermsAreHeldToWhatThisTimingCouldComeTo) {
    TClockRecord record;
    TZoneTerms stored = FirstTerms(kTiming, 0);
    stored.changedMs = kNow;
    stored.regularSpacingMs = 1;
    stored.backOffMs = 100 * kMsPerDay;
    stored.nextDueMs = kNow + 300 * kMsPerDay;
    record.Put(kHost, stored);
    TSchedule schedule = Answered();
    Adopt(schedule, record, kTiming, {}, kNow);
    EXPECT_EQ(schedule.terms.regularSpacingMs, kHalfHour);
    EXPECT_EQ(schedule.terms.backOffMs, kHalfHour);
    EXPECT_EQ(schedule.terms.nextDueMs, kNow + kHalfHour + kTiming.maxJitterMs);
}

TEST(AdoptTest, TheStartOfAQueryLeftForAnotherHostHoldsNothingBack) {
    TClockRecord record;
    record.lastRequestMs = kNow - kSecond;
    TSchedule schedule;
    schedule.host = kHost;
    schedule.terms = FirstTerms(kTiming, kNow);
    // The record's last request time equals the start of a query left running for another host, so
    // it marks that query's start and not an end, and the floor stays unset.
    Adopt(schedule, record, kTiming, {kNow - kSecond}, kNow);
    EXPECT_EQ(schedule.lastRequestEndMs, std::nullopt);
    Adopt(schedule, record, kTiming, {}, kNow);
    EXPECT_EQ(schedule.lastRequestEndMs, kNow - kSecond);
}

// With a floor of its own, the schedule adopts that floor's time and ignores the pool's
// lastRequestMs; a floor with no entry adopts nothing.
TEST(AdoptTest, EachOperatorsFloorIsItsOwn) {
    TClockRecord record;
    record.lastRequestMs = kNow - kSecond;
    record.ownLastRequestMs = {{"nts.test", kNow - 2 * kSecond}};
    TSchedule schedule;
    schedule.host = "nts.test";
    schedule.floor = "nts.test";
    schedule.terms = FirstTerms(kTiming, kNow);
    Adopt(schedule, record, kTiming, {}, kNow);
    EXPECT_EQ(schedule.lastRequestEndMs, kNow - 2 * kSecond);
    schedule.floor = "other.test";
    schedule.lastRequestEndMs.reset();
    Adopt(schedule, record, kTiming, {}, kNow);
    EXPECT_EQ(schedule.lastRequestEndMs, std::nullopt);
}

// --- The decision under the lock -----------------------------------------------

TCheckInput SwitchedOn() {
    TCheckInput input;
    input.schedule.host = kHost;
    input.schedule.terms = FirstTerms(kTiming, kNow);
    input.switchedOnMs = kNow;
    return input;
}

// Another window's request to the pool holds no NTS server back, and the
// start of this one is marked as that server's alone.
TEST(DecideUnderLockTest, APoolRequestHoldsAnNtsServerBackNot) {
    TCheckInput input = SwitchedOn();
    input.schedule.host = "nts.test";
    input.schedule.floor = "nts.test";
    TClockRecord record;
    record.lastRequestMs = kNow - kSecond;
    // The pool's lastRequestMs is left at kNow − 1 s; the start of this request is written only
    // under nts.test.
    const TCheckDecision decision = DecideUnderLock(input, record, kTiming, kNow);
    EXPECT_EQ(Describe(decision.plan), "ask refresh");
    ASSERT_TRUE(decision.record);
    EXPECT_EQ(decision.record->lastRequestMs, kNow - kSecond);
    EXPECT_EQ(decision.record->LastRequestOf("nts.test"), kNow);
}

// With no record, the decision creates one: it asks, records the time under the pool floor, and
// puts an asking mark on the stored copy of the terms.
TEST(DecideUnderLockTest, WithoutARecordItAsksAndMarksTheStart) {
    const TCheckDecision decision = DecideUnderLock(SwitchedOn(), std::nullopt, kTiming, kNow);
    EXPECT_EQ(Describe(decision.plan), "ask refresh");
    ASSERT_TRUE(decision.record);
    EXPECT_EQ(decision.recordedMs, kNow);
    EXPECT_EQ(decision.record->lastRequestMs, kNow);
    const TZoneTerms* marked = decision.record->Find(kHost);
    ASSERT_NE(marked, nullptr);
    EXPECT_EQ(marked->askingSinceMs, kNow);
    // Should it never end, others wait a back-off for it.
    EXPECT_EQ(marked->nextDueMs, kNow + kTiming.firstBackOffMs);
    EXPECT_FALSE(decision.schedule.terms.askingSinceMs) << "the clock's own copy is marked";
}

TEST(DecideUnderLockTest, AnotherWindowsMarkIsFollowedAndNothingIsWritten) {
    const TCheckDecision first = DecideUnderLock(SwitchedOn(), std::nullopt, kTiming, kNow);
    // 100 ms later a second window finds the mark and follows until 2 s after it, which is 2 000
    // after kNow; it writes nothing.
    const TCheckDecision second = DecideUnderLock(SwitchedOn(), first.record, kTiming, kNow + 100);
    EXPECT_EQ(Describe(second.plan), "follow 2000");
    EXPECT_FALSE(second.record);
}

// Terms changed 1 s before the switch-on belong to an earlier session, so their failure is retried
// even though they are due in 60 s.
TEST(DecideUnderLockTest, AnEarlierSessionsFailureIsRetriedButARefusalAfterTheSwitchOnHolds) {
    TClockRecord record;
    TZoneTerms failed = FirstTerms(kTiming, 0);
    failed.changedMs = kNow - kSecond;
    failed.latest = TLastResult::Failed;
    failed.nextDueMs = kNow + 60 * kSecond;
    record.Put(kHost, failed);
    EXPECT_EQ(Describe(DecideUnderLock(SwitchedOn(), record, kTiming, kNow).plan), "ask refresh");

    // Changed 10 ms after the switch-on, the refusal belongs to this session and holds at kNow +
    // 20.
    TZoneTerms refused = failed;
    refused.changedMs = kNow + 10;
    refused.latest = TLastResult::Refused;
    record.Put(kHost, refused);
    EXPECT_EQ(Describe(DecideUnderLock(SwitchedOn(), record, kTiming, kNow + 20).plan),
              "wait refusal");
}

} // namespace
} // namespace quorvel
