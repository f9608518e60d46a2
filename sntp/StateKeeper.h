#pragma once

#include "platform/StateFile.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace quorvel {

// Keeps the user's state file for the internet clock where the window does
// not wait for it: a lock held by another process, a slow disk or an fsync
// hold up only the file's own thread. Work runs there one piece at a time,
// in the order given; what it returns then runs on the owner's thread,
// never inside Keep itself.
class IStateKeeper {
public:
    using TThen = std::function<void()>;
    // Gets the file, and the clock of milliseconds the schedule's times are
    // on, to be read there after a lock is taken, so that what is decided
    // under the lock goes by the time it was had.
    using TWork =
        std::function<TThen(IStateFile& file, const std::function<std::int64_t()>& nowMs)>;

    virtual ~IStateKeeper() = default;
    virtual void Keep(TWork work) = 0;
};

// One thread of its own for the file. Nothing waits for it: the window may
// close while it waits for a lock, so what it uses is shared with it, never
// borrowed (the owner keeps the file and the clock's objects alive).
class TStateKeeper final : public IStateKeeper {
public:
    // Runs a function on the owner's thread later; called with a lock held,
    // so it must only queue the function.
    using TPost = std::function<void(std::function<void()>)>;

    TStateKeeper(std::shared_ptr<void> owner, IStateFile& file, std::function<std::int64_t()> nowMs,
                 TPost post);
    // Returns at once; from then on nothing is posted, and what was posted
    // but has not run yet does nothing.
    ~TStateKeeper() override;
    TStateKeeper(const TStateKeeper&) = delete;
    TStateKeeper& operator=(const TStateKeeper&) = delete;

    void Keep(TWork work) override;
    // No work waits or runs: the file is not in use.
    bool Idle() const;

private:
    struct TShared;
    std::shared_ptr<TShared> shared_;
};

} // namespace quorvel
