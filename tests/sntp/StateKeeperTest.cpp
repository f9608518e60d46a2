/*
 * Tests TStateKeeper, which runs work given to Keep on a thread other than the caller's. It hands
 * the continuation that work returns to a post function meant for the owner's thread. TOwnerQueue
 * stands in for that owner: Post queues tasks under its mutex and RunUntil runs them on the test
 * thread. The tests check that continuations run in call order and that the work gets the file and
 * clock the keeper was built with. They also check that a keeper destroyed while its work still
 * waits posts nothing afterwards.
 */
#include "sntp/StateKeeper.h"

#include "tests/support/Fakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// The owner's thread, as a queue the test drains.
struct TOwnerQueue {
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<std::function<void()>> tasks;

    void Post(std::function<void()> task) {
        const std::lock_guard lock(mutex);
        tasks.push_back(std::move(task));
        posted.notify_all();
    }
    // Runs what was posted until count tasks ran; false when they did not come.
    bool RunUntil(std::size_t count) {
        for (std::size_t ran = 0; ran < count; ++ran) {
            std::unique_lock lock(mutex);
            // Waits up to 10 s for each task, so a keeper that never posts fails the test instead
            // of hanging it.
            if (!posted.wait_for(lock, 10s, [&] { return !tasks.empty(); })) {
                return false;
            }
            std::function<void()> task = std::move(tasks.front());
            tasks.pop_front();
            // The lock is dropped before the task runs; a task that itself called Post would
            // otherwise deadlock on the same non-recursive mutex.
            lock.unlock();
            task();
        }
        return true;
    }
};

TEST(StateKeeperTest, RunsTheWorkInTurnOffTheCallersThreadAndWhatItReturnsOnTheOwners) {
    test::TFakeStateFile file;
    auto owner = std::make_shared<TOwnerQueue>();
    TStateKeeper keeper(
        nullptr, file, [] { return std::int64_t{42}; },
        [owner](std::function<void()> task) { owner->Post(std::move(task)); });
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int> order;
    std::vector<std::thread::id> workThreads;
    for (int i = 0; i < 3; ++i) {
        // Each work item records its thread and checks it was given the constructor's file and
        // clock. The TThen it returns runs later, on the test thread, through RunUntil.
        keeper.Keep([&, i](IStateFile& kept, const std::function<std::int64_t()>& nowMs) {
            workThreads.push_back(std::this_thread::get_id());
            EXPECT_EQ(&kept, &file);
            EXPECT_EQ(nowMs(), 42);
            return IStateKeeper::TThen([&, i] {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                order.push_back(i);
            });
        });
    }
    ASSERT_TRUE(owner->RunUntil(3));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(workThreads.size(), 3u);
    for (const std::thread::id id : workThreads) {
        EXPECT_NE(id, caller);
    }
    // Once all three continuations have run, the keeper reports nothing in progress.
    EXPECT_TRUE(keeper.Idle());
}

TEST(StateKeeperTest, GoesAtOnceWhileItsWorkWaitsAndThenPostsNothing) {
    test::TFakeStateFile file;
    auto owner = std::make_shared<TOwnerQueue>();
    std::mutex gate;
    // gate is locked first, so the work blocks on it and is still running when the keeper is
    // destroyed.
    std::unique_lock held(gate);
    bool ran = false;
    {
        TStateKeeper keeper(
            nullptr, file, [] { return std::int64_t{0}; },
            [owner](std::function<void()> task) { owner->Post(std::move(task)); });
        keeper.Keep([&](IStateFile&, const std::function<std::int64_t()>&) {
            // As a lock another process holds.
            const std::lock_guard waited(gate);
            return IStateKeeper::TThen([&] { ran = true; });
        });
        EXPECT_FALSE(keeper.Idle());
        // The keeper goes here, its thread still waiting.
    }
    // Releasing the gate after the keeper is gone lets the work finish. The 50 ms sleep gives it
    // time to post, and the empty queue shows it did not.
    held.unlock();
    std::this_thread::sleep_for(50ms);
    // The queue is read under its mutex because any late post would come from the keeper's thread.
    const std::lock_guard lock(owner->mutex);
    EXPECT_TRUE(owner->tasks.empty());
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace quorvel
