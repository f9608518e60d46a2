#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

// Held while one setting of the clock, or of its keeping, is under way in
// this process; letting go of it (its end) frees the mark for every window.
class TSettingHold {
public:
    TSettingHold() = default;
    explicit TSettingHold(std::function<void()> release) : release_(std::move(release)) {}
    ~TSettingHold() { Release(); }
    TSettingHold(TSettingHold&& other) noexcept : release_(std::exchange(other.release_, {})) {}
    TSettingHold& operator=(TSettingHold&& other) noexcept {
        if (this != &other) {
            Release();
            release_ = std::exchange(other.release_, {});
        }
        return *this;
    }
    TSettingHold(const TSettingHold&) = delete;
    TSettingHold& operator=(const TSettingHold&) = delete;

private:
    void Release() {
        if (release_) {
            std::exchange(release_, {})();
        }
    }
    std::function<void()> release_;
};

// What asking for the mark came to.
class TSettingMarkTaken {
public:
    enum class TState {
        // This process holds the mark until the hold ends.
        Held,
        // Another window of this user (or another setting of this one) holds it.
        HeldElsewhere,
        // No place for the mark could be used; nothing coordinates this
        // setting with other windows, which goes ahead all the same, as the
        // state file's failures never stop the program.
        Unavailable,
    };

    static TSettingMarkTaken Held(TSettingHold hold) {
        return TSettingMarkTaken(TState::Held, std::move(hold), {});
    }
    static TSettingMarkTaken HeldElsewhere(std::string words) {
        return TSettingMarkTaken(TState::HeldElsewhere, {}, std::move(words));
    }
    static TSettingMarkTaken Unavailable(std::string words) {
        return TSettingMarkTaken(TState::Unavailable, {}, std::move(words));
    }

    TState State() const { return state_; }
    // Where the mark is held, or why there is none, in the system's words.
    const std::string& Words() const { return words_; }

private:
    TSettingMarkTaken(TState state, TSettingHold hold, std::string words)
        : state_(state), hold_(std::move(hold)), words_(std::move(words)) {}
    TState state_;
    TSettingHold hold_;
    std::string words_;
};

// The mark of a setting of the clock under way, shared by every window of
// the user across processes: two windows whose clicks overlap would each
// move the clock by the same offset. The system drops the mark of a process
// that ends, crashed or not, so no mark outlives its setting.
class ISettingMark {
public:
    virtual ~ISettingMark() = default;
    // Never waits: a mark held elsewhere means a setting is under way now.
    // Called on the thread that sets, never the window's: it touches the disk.
    virtual TSettingMarkTaken Take() = 0;
};

// The mark in the first folder that can hold it. takeIn(folder, whyNot)
// gives what came of it there, or nothing and why not (nothing and no words
// for a folder the system does not name). A mark held elsewhere is the answer.
template <class TFolder, class TTakeIn>
TSettingMarkTaken TakeInFirstUsable(const std::vector<TFolder>& folders, TTakeIn takeIn,
                                    const std::string& whyNone) {
    std::string whyNoPlace;
    for (const TFolder& folder : folders) {
        std::string whyNot;
        if (std::optional<TSettingMarkTaken> taken = takeIn(folder, whyNot)) {
            return std::move(*taken);
        }
        if (!whyNot.empty()) {
            whyNoPlace += (whyNoPlace.empty() ? "" : "; ") + whyNot;
        }
    }
    return TSettingMarkTaken::Unavailable(whyNoPlace.empty() ? whyNone : whyNoPlace);
}

} // namespace quorvel
