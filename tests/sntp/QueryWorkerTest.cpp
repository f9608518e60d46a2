/*
 * Drives TQueryWorker against a fake NTP server on loopback, using real TIdSNTP clients built over
 * a scripted clock, a fixed time zone and a test resolver. The fixture gives the worker a client
 * factory, a recording clock setter, a setting mark, an owner clock in milliseconds, a post
 * function that queues completions in TPostQueue, and an end callback that records each ticket and
 * outcome. Start runs a query off the test's thread; RunNextPosted then runs its queued completion
 * as the owner's event loop would, and the test checks what reached the end callback, the setter
 * and the server.
 */
#include "sntp/QueryWorker.h"

#include "sntp/IdSNTP.h"
#include "tests/sntp/NtpTestTime.h"
#include "tests/support/FakeNtpServer.h"
#include "tests/support/FakeSettingMark.h"
#include "tests/support/Fakes.h"
#include "tests/support/SystemSockets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using test::kLoopback;
using test::TFakeNtpServer;
using test::TReceivedRequest;
using test::TReplyContent;

constexpr const char* kServerName = "time.test";
constexpr int kZoneMinutes = 60;
constexpr int kAnswerWaitMs = 5'000;
// Only for a test that fails: nothing here waits this long when all is well.
constexpr auto kGiveUp = 10s;

// The client's send time; kT4, its receive time 100 ms later, is the scripted clock's second
// reading.
const test::TLocalTime kT1{{2024, 3, 10}, 10, 0, 0, 0};
// Server receive and transmit times, 10 ms apart; with kT1 and kT4 they give an offset of (5.010 +
// (5.020 − 0.100)) / 2 = 4.965 s and a round trip of 0.100 − 0.010 = 0.090 s.
const test::TLocalTime kT2{{2024, 3, 10}, 10, 0, 5, 10};
const test::TLocalTime kT3{{2024, 3, 10}, 10, 0, 5, 20};
const test::TLocalTime kT4{{2024, 3, 10}, 10, 0, 0, 100};

// The owner's event queue: posted functions wait here until the test runs them.
struct TPostQueue {
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<std::function<void()>> functions;
    // Counts every post, including those already taken, so a test can tell that nothing was ever
    // posted.
    int posts = 0;

    // Returns an empty function after kGiveUp with nothing posted, so a broken test fails instead
    // of hanging.
    std::function<void()> WaitForOne() {
        std::unique_lock lock(mutex);
        if (!posted.wait_for(lock, kGiveUp, [this] { return !functions.empty(); })) {
            return {};
        }
        std::function<void()> function = std::move(functions.front());
        functions.pop_front();
        return function;
    }
    int Posts() {
        const std::lock_guard lock(mutex);
        return posts;
    }
};

using test::TBlockingResolver;

// Everything a client refers to, owned by the factory that makes it.
struct TClientPieces {
    explicit TClientPieces(std::shared_ptr<IResolver> resolver_) : resolver(std::move(resolver_)) {}
    // Reads kT1 then kT4, the two times one query needs; a second client that queries needs pieces
    // of its own.
    test::TScriptedClock clock{{kT1.Value(), kT4.Value()}};
    test::TFixedTimeZone zone{kZoneMinutes};
    std::shared_ptr<IResolver> resolver;
    TSteadyMonotonicClock waitClock;
    // Set to the fake server's port once that server exists.
    std::uint16_t port = 0;
};

TQueryWorker::TClientFactory FactoryOf(std::shared_ptr<TClientPieces> pieces) {
    // Ignores the host name and points every client at the fake server's port. Capturing pieces by
    // shared_ptr keeps clock, zone and resolver alive while any copy of the factory exists; the
    // last test watches this reference to see the query's thread end.
    return [pieces](const std::string&) {
        auto client = std::make_unique<TIdSNTP>(pieces->clock, pieces->zone, *pieces->resolver,
                                                test::SystemDatagramSocket(), pieces->waitClock);
        client->SetPort(pieces->port);
        client->SetReceiveTimeout(kAnswerWaitMs);
        return client;
    };
}

struct TEnded {
    TQueryTicket ticket = 0;
    TQueryOutcome outcome;
    // Records the thread the end callback ran on, to check that it was the owner's.
    std::thread::id thread;
};

class QueryWorkerTest : public ::testing::Test {
protected:
    QueryWorkerTest() {
        auto resolver = std::make_shared<test::TFakeResolver>();
        resolver->Add(kServerName, kLoopback);
        pieces = std::make_shared<TClientPieces>(std::move(resolver));
        pieces->port = server.Port();
    }

    // With the test's setting mark, or another window's of the same user.
    std::unique_ptr<TQueryWorker> MakeWorker(std::shared_ptr<TClientPieces> withPieces,
                                             std::shared_ptr<ISettingMark> withMark = nullptr) {
        // The owner clock and post lambdas capture shared_ptr copies rather than this, so their
        // objects outlive the fixture's members for a thread that ends after the worker.
        return std::make_unique<TQueryWorker>(
            FactoryOf(std::move(withPieces)), setter, withMark ? withMark : mark,
            [ownerClock = ownerClockMs] { return ownerClock->load(); },
            [queue = queue](std::function<void()> function) {
                const std::lock_guard lock(queue->mutex);
                ++queue->posts;
                queue->functions.push_back(std::move(function));
                queue->posted.notify_all();
            },
            [this](TQueryTicket ticket, TQueryOutcome outcome) {
                // Runs wherever the posted function is run; the tests run those on their own
                // thread, so ended is touched by one thread and has no lock.
                ended.push_back({ticket, std::move(outcome), std::this_thread::get_id()});
            });
    }

    // Runs the next posted function as the owner's event loop would.
    void RunNextPosted() {
        // Fails the test through ASSERT_TRUE if no completion came within kGiveUp.
        const std::function<void()> function = queue->WaitForOne();
        ASSERT_TRUE(function) << "nothing was posted";
        function();
    }

    TFakeNtpServer server;
    std::shared_ptr<TClientPieces> pieces;
    std::shared_ptr<test::TRecordingClockSetter> setter =
        std::make_shared<test::TRecordingClockSetter>(TClockSetResult::Set);
    std::shared_ptr<test::TFakeSettingMark> mark = std::make_shared<test::TFakeSettingMark>();
    std::shared_ptr<TPostQueue> queue = std::make_shared<TPostQueue>();
    // The owner's clock, by which it carries replies forward.
    std::shared_ptr<std::atomic<std::int64_t>> ownerClockMs =
        std::make_shared<std::atomic<std::int64_t>>(100);
    std::vector<TEnded> ended;
};

TReplyContent ReplyContent(std::uint8_t stratum, std::uint32_t referenceId) {
    TReplyContent content;
    content.stratum = stratum;
    content.referenceId = referenceId;
    // Stamped in the same fixed zone as the client's, so these local times line up with kT1 and
    // kT4.
    content.receive = test::NtpTimestampAt(kT2, kZoneMinutes);
    content.transmit = test::NtpTimestampAt(kT3, kZoneMinutes);
    return content;
}

void AnswerWith(TFakeNtpServer& server, TReplyContent content) {
    server.Serve([content](const TReceivedRequest& request, TFakeNtpServer& fake) {
        // Each request gets a reply built from its transmit stamp, sent back to the port it came
        // from.
        fake.Send(test::MakeReply(request.Transmit(), content), request.clientPort);
    });
}

TEST_F(QueryWorkerTest, AQueryEndsOnTheOwnersThreadWithWhatTheReplySaid) {
    AnswerWith(server, ReplyContent(2, 0));
    const auto worker = MakeWorker(pieces);
    worker->Start(7, {TQueryKind::Refresh, kServerName, 0});
    // The end callback may only run from the posted completion, never within Start.
    EXPECT_TRUE(ended.empty()) << "ended inside Start";

    RunNextPosted();

    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].ticket, 7u);
    EXPECT_EQ(ended[0].thread, std::this_thread::get_id());
    const TQueryOutcome& outcome = ended[0].outcome;
    EXPECT_EQ(outcome.error, std::nullopt);
    ASSERT_TRUE(outcome.reply);
    EXPECT_TRUE(outcome.reply->usable);
    EXPECT_EQ(outcome.server, kLoopback);
    EXPECT_EQ(outcome.reply->stratum, 2);
    // The transmit time and the 45 ms of the reply's way back.
    EXPECT_NEAR(outcome.reply->serverTime, kT3.Value() + 0.045 / 86'400, test::kSameTimeDays);
    EXPECT_NEAR(outcome.reply->offsetDays, 4.965 / 86'400, test::kSameTimeDays);
    EXPECT_NEAR(outcome.reply->roundTripDays, 0.090 / 86'400, test::kSameTimeDays);
    // A refresh sets nothing: no clock outcome and no setter call.
    EXPECT_EQ(outcome.clockSet, std::nullopt);
    EXPECT_TRUE(setter->Calls().empty());
}

TEST_F(QueryWorkerTest, AReplyIsDatedWhenItCameNotWhenTheOwnerTookIt) {
    AnswerWith(server, ReplyContent(2, 0));
    const auto worker = MakeWorker(pieces);
    worker->Start(5, {TQueryKind::Refresh, kServerName, 0});
    const std::function<void()> completion = queue->WaitForOne();
    ASSERT_TRUE(completion) << "nothing was posted";
    // The owner's thread was busy for 40 ms before it took the outcome.
    ownerClockMs->store(140);
    completion();

    ASSERT_EQ(ended.size(), 1u);
    // arrivedMs keeps the reading from when the reply came, not the 140 of when the completion
    // ran.
    EXPECT_EQ(ended[0].outcome.arrivedMs, 100);
}

TEST_F(QueryWorkerTest, ASyncMovesTheClockByItsReplysOffset) {
    AnswerWith(server, ReplyContent(2, 0));
    setter->AnswerWith({TClockSetResult::SystemSynchronises, "org.example.Synchronised"});
    const auto worker = MakeWorker(pieces);
    worker->Start(1, {TQueryKind::Sync, kServerName, 0});
    RunNextPosted();

    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].outcome.clockSet,
              (TClockSetOutcome{TClockSetResult::SystemSynchronises, "org.example.Synchronised"}));
    // The setter takes the offset in the unit that turns 4.965 s into 4'965'000; the SetClock
    // test's −0.25 s becomes −250'000 the same way.
    EXPECT_EQ(setter->Calls(), std::vector<std::int64_t>{4'965'000});
}

TEST_F(QueryWorkerTest, ASyncsReplyIsDatedBeforeTheSettingHowLongItTakes) {
    AnswerWith(server, ReplyContent(2, 0));
    // The user takes ten seconds over the system's prompt.
    setter->WhileSetting([clock = ownerClockMs](std::int64_t) { clock->store(10'100); });
    const auto worker = MakeWorker(pieces);
    worker->Start(6, {TQueryKind::Sync, kServerName, 0});
    RunNextPosted();

    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(setter->Calls().size(), 1u);
    // Still 100 although the owner clock read 10'100 after the setting: the arrival is read before
    // the setter is called.
    EXPECT_EQ(ended[0].outcome.arrivedMs, 100);
}

TEST_F(QueryWorkerTest, SettingACarriedOffsetAsksNoServer) {
    AnswerWith(server, ReplyContent(2, 0));
    const auto worker = MakeWorker(pieces);
    // The last member is the offset to set, in days; no server is asked for it.
    worker->Start(2, {TQueryKind::SetClock, kServerName, -0.25 / 86'400});
    RunNextPosted();

    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].outcome.clockSet, (TClockSetOutcome{TClockSetResult::Set, ""}));
    EXPECT_EQ(ended[0].outcome.server, std::nullopt);
    EXPECT_EQ(setter->Calls(), std::vector<std::int64_t>{-250'000});
    EXPECT_TRUE(server.Requests().empty());
}

// Two windows of one user: while the first one's setting waits on the
// system's prompt, the second's sync and setting set nothing; the second's
// query still tells its reply. Once the first is answered, the mark is free.
TEST_F(QueryWorkerTest, WhileOneSettingWaitsAnotherWindowsSettingsSetNothing) {
    AnswerWith(server, ReplyContent(2, 0));
    std::promise<void> answered;
    std::promise<void> asking;
    // The first setting blocks inside the setter: asking tells the test it has entered, and it
    // waits until answered is set.
    setter->WhileSetting([&, wait = answered.get_future().share()](std::int64_t) {
        asking.set_value();
        wait.wait();
    });
    const auto first = MakeWorker(pieces);
    first->Start(1, {TQueryKind::Sync, kServerName, 0});
    asking.get_future().wait();
    // Cleared so that later settings do not block.
    setter->WhileSetting({});

    // A client's clock of its own: the first one's has told its times.
    auto secondPieces = std::make_shared<TClientPieces>(pieces->resolver);
    secondPieces->port = pieces->port;
    // A mark of the same user as the fixture's, so it sees the first worker's hold.
    const auto second = MakeWorker(secondPieces, std::make_shared<test::TFakeSettingMark>(
                                                     test::TFakeSettingMark::SameUser(*mark)));
    const TClockSetOutcome refused{TClockSetResult::AnotherSettingUnderWay, {}};
    second->Start(2, {TQueryKind::Sync, kServerName, 0});
    RunNextPosted();
    second->Start(3, {TQueryKind::SetClock, kServerName, 1.0 / 86'400});
    RunNextPosted();
    ASSERT_EQ(ended.size(), 2u);
    // The sync still reports its usable reply, but neither it nor the SetClock set anything while
    // the first setting held the mark.
    EXPECT_EQ(ended[0].outcome.clockSet, refused);
    ASSERT_TRUE(ended[0].outcome.reply.has_value());
    EXPECT_TRUE(ended[0].outcome.reply->usable);
    EXPECT_EQ(ended[1].outcome.clockSet, refused);
    EXPECT_EQ(setter->Calls().size(), 1u);
    // A refresh has nothing to set, and is not held back.
    second->Start(4, {TQueryKind::Refresh, kServerName, 0});
    RunNextPosted();
    EXPECT_TRUE(ended[2].outcome.reply.has_value());

    answered.set_value();
    // The first worker's completion is posted only once its setter call returns.
    RunNextPosted();
    ASSERT_EQ(ended.size(), 4u);
    EXPECT_EQ(ended[3].ticket, 1u);
    EXPECT_EQ(ended[3].outcome.clockSet, (TClockSetOutcome{TClockSetResult::Set, {}}));
    // The first setting let the mark go, so the second window's next setting goes through and the
    // setter has two calls.
    EXPECT_FALSE(mark->Held());
    second->Start(5, {TQueryKind::SetClock, kServerName, 1.0 / 86'400});
    RunNextPosted();
    EXPECT_EQ(ended[4].outcome.clockSet, (TClockSetOutcome{TClockSetResult::Set, {}}));
    EXPECT_EQ(setter->Calls().size(), 2u);
}

// A mark that cannot be had anywhere holds nothing back.
TEST_F(QueryWorkerTest, ASettingGoesAheadWhereNoMarkCanBeHad) {
    // The mark reports that it cannot be had, with this reason; the setting is made rather than
    // refused.
    mark->unavailable = "/state/quorvel: read-only file system";
    const auto worker = MakeWorker(pieces);
    worker->Start(1, {TQueryKind::SetClock, kServerName, 1.0 / 86'400});
    RunNextPosted();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].outcome.clockSet, (TClockSetOutcome{TClockSetResult::Set, {}}));
}

TEST_F(QueryWorkerTest, AKissComesBackWithItsCode) {
    // Stratum 0 with this reference identifier, which the test expects back as the kiss code DENY.
    AnswerWith(server, ReplyContent(0, 0x44454E59));
    const auto worker = MakeWorker(pieces);
    worker->Start(3, {TQueryKind::Sync, kServerName, 0});
    RunNextPosted();

    ASSERT_EQ(ended.size(), 1u);
    ASSERT_TRUE(ended[0].outcome.reply);
    EXPECT_FALSE(ended[0].outcome.reply->usable);
    EXPECT_EQ(ended[0].outcome.reply->stratum, 0);
    EXPECT_EQ(ended[0].outcome.reply->kissCode, "DENY");
    // Even for a Sync, a kiss reply sets nothing.
    EXPECT_EQ(ended[0].outcome.clockSet, std::nullopt);
    EXPECT_TRUE(setter->Calls().empty());
}

TEST_F(QueryWorkerTest, AnErrorComesBackAsItsReason) {
    const auto worker = MakeWorker(pieces);
    // The fake resolver knows only kServerName, so this lookup fails as host not found.
    worker->Start(4, {TQueryKind::Refresh, "nowhere.test", 0});
    RunNextPosted();

    ASSERT_EQ(ended.size(), 1u);
    ASSERT_TRUE(ended[0].outcome.error);
    EXPECT_EQ(ended[0].outcome.error->reason, TQueryFailure::HostNotFound);
    EXPECT_EQ(QueryErrorText(*ended[0].outcome.error), "Socket Error # 11001\r\nHost not found.");
    EXPECT_EQ(ended[0].outcome.reply, std::nullopt);
    // An error before any reply leaves arrival time, reply and server empty.
    EXPECT_EQ(ended[0].outcome.arrivedMs, std::nullopt);
    EXPECT_EQ(ended[0].outcome.server, std::nullopt);
}

TEST_F(QueryWorkerTest, WhatWasPostedBeforeTheWorkerWentDoesNothing) {
    auto worker = MakeWorker(pieces);
    worker->Start(5, {TQueryKind::Refresh, "nowhere.test", 0});
    const std::function<void()> posted = queue->WaitForOne();
    ASSERT_TRUE(posted);
    // Destroying the worker before its completion runs leaves that completion doing nothing: the
    // end callback is never reached.
    worker.reset();
    posted();
    EXPECT_TRUE(ended.empty());
}

TEST_F(QueryWorkerTest, NothingWaitsForALookupThatHangsAndItsEndPostsNothing) {
    const auto resolver = std::make_shared<TBlockingResolver>();
    TBlockingResolver& blocked = *resolver;
    std::weak_ptr<TClientPieces> piecesSeen;
    // The test keeps only a weak reference, so the worker's factory and its query's thread hold
    // the pieces' last strong references.
    auto worker = [&] {
        auto blockingPieces = std::make_shared<TClientPieces>(resolver);
        piecesSeen = blockingPieces;
        return MakeWorker(std::move(blockingPieces));
    }();

    // Each of these would hang for good if it waited for the lookup.
    worker->Start(6, {TQueryKind::Refresh, kServerName, 0});
    // Start has returned while the lookup is still blocked, and nothing is posted yet.
    ASSERT_TRUE(blocked.WaitUntilEntered());
    EXPECT_EQ(queue->Posts(), 0);
    worker.reset();

    blocked.Release();
    // The thread lets go of the pieces as its very last act.
    const auto giveUpAt = std::chrono::steady_clock::now() + kGiveUp;
    // Polls every millisecond until the pieces are freed or kGiveUp passes.
    while (!piecesSeen.expired() && std::chrono::steady_clock::now() < giveUpAt) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(piecesSeen.expired()) << "the query's thread never ended";
    // The released lookup ends in no completion, since the worker was already gone.
    EXPECT_EQ(queue->Posts(), 0);
    EXPECT_TRUE(ended.empty());
}

} // namespace
} // namespace quorvel
