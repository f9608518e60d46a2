#pragma once

#include "platform/ClockKeeping.h"
#include "platform/SettingMark.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::test {

// The user's setting mark, shared by the windows of one user as the fake
// state file's content is; each window has its own object.
class TFakeSettingMark final : public ISettingMark {
public:
    TFakeSettingMark() : held_(std::make_shared<std::atomic<bool>>(false)) {}
    // Another window of the same user.
    static TFakeSettingMark SameUser(const TFakeSettingMark& other) {
        return TFakeSettingMark(other.held_);
    }

    TSettingMarkTaken Take() override {
        if (unavailable) {
            return TSettingMarkTaken::Unavailable(*unavailable);
        }
        bool free = false;
        if (!held_->compare_exchange_strong(free, true)) {
            return TSettingMarkTaken::HeldElsewhere(
                "/state/quorvel/setting.lock is held by another setting");
        }
        return TSettingMarkTaken::Held(TSettingHold([held = held_] { *held = false; }));
    }
    bool Held() const { return *held_; }

    // No place for the mark: set before any setting starts.
    std::optional<std::string> unavailable;

private:
    explicit TFakeSettingMark(std::shared_ptr<std::atomic<bool>> held) : held_(std::move(held)) {}
    std::shared_ptr<std::atomic<bool>> held_;
};

// Answers each request as told, and records it; a request may be made to
// wait, as the system's prompt makes it wait. Requests come from a worker
// thread, so what they share is guarded.
class TScriptedClockKeeping final : public IClockKeeping {
public:
    TKeepingOutcome Apply(const TKeepingRequest& request) override {
        std::function<void()> whileApplying;
        TKeepingOutcome outcome;
        {
            const std::lock_guard lock(mutex_);
            requests_.push_back(request);
            whileApplying = whileApplying_;
            outcome = outcome_;
        }
        if (whileApplying) {
            awaiting_ = true;
            whileApplying();
            awaiting_ = false;
        }
        return outcome;
    }
    TKeepingOffer Offer() override {
        const std::lock_guard lock(mutex_);
        return offer_;
    }
    bool AwaitingPermission() const override { return awaiting_; }

    void AnswerWith(TKeepingOutcome outcome) {
        const std::lock_guard lock(mutex_);
        outcome_ = std::move(outcome);
    }
    void Offering(TKeepingOffer offer) {
        const std::lock_guard lock(mutex_);
        offer_ = std::move(offer);
    }
    // Runs inside each request, on its thread, as a prompt would take its time there.
    void WhileApplying(std::function<void()> action) {
        const std::lock_guard lock(mutex_);
        whileApplying_ = std::move(action);
    }
    std::vector<TKeepingRequest> Requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    mutable std::mutex mutex_;
    TKeepingOutcome outcome_{TKeepingResult::Done, {}, std::nullopt};
    TKeepingOffer offer_{true, {}};
    std::function<void()> whileApplying_;
    std::vector<TKeepingRequest> requests_;
    std::atomic<bool> awaiting_{false};
};

} // namespace quorvel::test
