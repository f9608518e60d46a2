#pragma once

#include "platform/SettingMark.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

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

} // namespace quorvel::test
