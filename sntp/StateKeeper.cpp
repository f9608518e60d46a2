/*
 * Runs state-file work on one detached thread, one piece at a time, in queue order, and hands each
 * continuation it returns to the owner's post function. The constructor, Keep, Idle and the
 * destructor all reach the same TShared object through shared_ptr, so the thread and any posted
 * function keep it alive after the keeper is gone. Closing sets open to false under the mutex, and
 * the thread and posted functions check it before acting.
 */
#include "sntp/StateKeeper.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace quorvel {

struct TStateKeeper::TShared {
    std::shared_ptr<void> owner;
    IStateFile* file = nullptr;
    std::function<std::int64_t()> nowMs;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<TWork> queue;
    // Work given and not yet done.
    std::size_t pending = 0;
    bool open = true;
    TPost post;

    // Takes its own shared_ptr so each posted continuation can hold the shared state alive after
    // the thread has returned.
    void Serve(const std::shared_ptr<TShared>& self) {
        for (;;) {
            TWork work;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return !open || !queue.empty(); });
                if (!open) {
                    return;
                }
                work = std::move(queue.front());
                queue.pop_front();
            }
            // Runs outside the lock, so Keep, Idle and the destructor are not held up by slow file
            // work.
            TThen then = work(*file, nowMs);
            const std::lock_guard lock(mutex);
            // Counted down only once the piece has finished, so Idle stays false while a piece is
            // running.
            --pending;
            if (!open) {
                return;
            }
            if (then) {
                post([self, then = std::move(then)] {
                    {
                        const std::lock_guard ownerLock(self->mutex);
                        if (!self->open) {
                            return;
                        }
                    }
                    then();
                });
            }
        }
    }
};

TStateKeeper::TStateKeeper(std::shared_ptr<void> owner, IStateFile& file,
                           std::function<std::int64_t()> nowMs, TPost post)
    : shared_(std::make_shared<TShared>()) {
    shared_->owner = std::move(owner);
    shared_->file = &file;
    shared_->nowMs = std::move(nowMs);
    shared_->post = std::move(post);
    std::thread([shared = shared_] { shared->Serve(shared); }).detach();
}

TStateKeeper::~TStateKeeper() {
    TPost post;
    std::deque<TWork> dropped;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->open = false;
        // What the owner's functions hold goes with the keeper, not with its
        // thread, which may be waiting for a lock.
        post = std::move(shared_->post);
        dropped = std::move(shared_->queue);
    }
    // The thread is never joined; this wakes it so that it sees open is false and returns.
    shared_->wake.notify_all();
}

bool TStateKeeper::Idle() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->pending == 0;
}

void TStateKeeper::Keep(TWork work) {
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->queue.push_back(std::move(work));
        ++shared_->pending;
    }
    shared_->wake.notify_one();
}

} // namespace quorvel
