#include "platform/StateStore.h"

#include <thread>
#include <utility>

namespace quorvel {
namespace {

constexpr std::chrono::milliseconds kLockPoll{2};
// Room a new record needs beside the old one, above the old one's size.
constexpr std::uint64_t kRoomMarginBytes = 4096;
// A lock file replaced this often while it was being locked is being
// played with; the place is then not used.
constexpr int kMostLockFilesReplaced = 100;

TSystemError Refusal(std::string words) {
    return TSystemError{0, std::move(words)};
}

TStateStore::TPlace PlaceIn(TStateFolder folder, std::string_view name, char separator) {
    TStateStore::TPlace place;
    if (!folder.path.empty()) {
        place.path = folder.path + separator + std::string(name);
        place.lockPath = place.path + ".lock";
    }
    place.folder = std::move(folder);
    return place;
}

// A fallback the system names no folder for, and says nothing of, is none.
bool IsNone(const TStateStore::TPlace& place) {
    return place.folder.path.empty() && place.folder.whyNone.empty();
}

void AddReason(std::string& reasons, const std::string& why) {
    reasons += (reasons.empty() ? "" : "; ") + why;
}

std::string ParentOf(const std::string& folder, char separator) {
    const std::size_t last = folder.find_last_of(separator);
    if (last == std::string::npos) {
        return {};
    }
    // The root itself, for a folder just below it.
    return folder.substr(0, last == 0 ? 1 : last);
}

} // namespace

TStateStore::TStateStore(std::shared_ptr<IStateFolderCalls> calls, std::string_view name,
                         TStateFolder stateFolder, TStateFolder fallback,
                         std::chrono::milliseconds lockWait)
    : callsOwned_(std::move(calls)), calls_(*callsOwned_),
      name_(name), places_{PlaceIn(std::move(stateFolder), name, calls_.Separator()),
                           PlaceIn(std::move(fallback), name, calls_.Separator())},
      lockWait_(lockWait) {}

const TStateStore::TPlace& TStateStore::Other(const TPlace& place) const {
    return &place == &places_[0] ? places_[1] : places_[0];
}

std::optional<std::string> TStateStore::WhyParentUntrusted(const TPlace& place) {
    // Another user who can rename the folder could put one of theirs in its place.
    return calls_.WhyUntrusted(ParentOf(place.folder.path, calls_.Separator()),
                               TStateEntry::Parent);
}

std::optional<std::string> TStateStore::WhyNotReadable(const TPlace& place) {
    const std::string& folder = place.folder.path;
    if (folder.empty()) {
        return place.folder.whyNone;
    }
    if (!calls_.Exists(folder)) {
        return std::nullopt;
    }
    if (std::optional<std::string> why = WhyParentUntrusted(place)) {
        return why;
    }
    if (std::optional<std::string> why = calls_.WhyUntrusted(folder, TStateEntry::Folder)) {
        return why;
    }
    return calls_.WhyUntrusted(place.path, TStateEntry::File);
}

std::optional<std::string> TStateStore::WhyNotUsable(const TPlace& place, bool make) {
    if (place.folder.path.empty()) {
        return place.folder.whyNone;
    }
    // Only a write makes the folder: a read of one still to be made finds nothing.
    if (!make && !calls_.Exists(place.folder.path)) {
        return std::nullopt;
    }
    // Nothing is made where another user could take it over.
    if (std::optional<std::string> why = WhyParentUntrusted(place)) {
        return why;
    }
    if (std::optional<std::string> why =
            calls_.MakeFolder(place.folder.path, place.folder.makeParents)) {
        return why;
    }
    if (std::optional<std::string> why = WhyNotReadable(place)) {
        return why;
    }
    if (std::optional<std::string> why = calls_.WhyUntrusted(place.lockPath, TStateEntry::File)) {
        return why;
    }
    if (std::optional<std::string> why = calls_.WhyNotWritable(place.folder.path)) {
        return why;
    }
    return calls_.WhyNoRoom(place.folder.path, kRoomMarginBytes + calls_.SizeOf(place.path));
}

const TStateStore::TPlace* TStateStore::ChoosePlace(bool make, std::string& whyNoPlace) {
    for (const TPlace& place : places_) {
        if (&place != &places_[0] && IsNone(place)) {
            continue;
        }
        const std::optional<std::string> why = WhyNotUsable(place, make);
        if (!why) {
            return &place;
        }
        AddReason(whyNoPlace, *why);
    }
    return nullptr;
}

TSystemResult<std::string> TStateStore::Read() {
    if (lockedPlace_ != nullptr) {
        return ReadCarryingBack(*lockedPlace_);
    }
    std::string whyNoPlace;
    const TPlace* place = ChoosePlace(false, whyNoPlace);
    if (place == nullptr) {
        return Refusal(whyNoPlace);
    }
    return ReadCarryingBack(*place);
}

TSystemResult<std::string> TStateStore::ReadOtherPlace() {
    const TPlace* place = lockedPlace_;
    std::string whyNoPlace;
    if (place == nullptr && (place = ChoosePlace(false, whyNoPlace)) == nullptr) {
        return Refusal(whyNoPlace);
    }
    const TPlace& other = Other(*place);
    if (IsNone(other)) {
        return std::string();
    }
    if (std::optional<std::string> why = WhyNotReadable(other)) {
        return Refusal(*why);
    }
    return ReadIn(other);
}

TSystemResult<std::string> TStateStore::ReadCarryingBack(const TPlace& place) {
    TSystemResult<std::string> content = ReadIn(place);
    const TPlace& fallback = places_[1];
    if (&place != &places_[0] || !content.Ok() || !content.Value().empty() || IsNone(fallback) ||
        WhyNotReadable(fallback)) {
        return content;
    }
    TSystemResult<std::string> kept = ReadIn(fallback);
    return kept.Ok() ? kept : content;
}

TSystemResult<std::string> TStateStore::ReadIn(const TPlace& place) {
    // One byte more than allowed, so that a file too large is seen.
    TSystemResult<std::string> content = calls_.ReadFile(place.path, kMaxBytes + 1);
    if (content.Ok() && content.Value().size() > kMaxBytes) {
        return Refusal(place.path + " is larger than a state file can be");
    }
    return content;
}

TSystemResult<void> TStateStore::Write(std::string_view content) {
    if (content.size() > kMaxBytes) {
        return Refusal("the content is larger than a state file can be");
    }
    if (lockedPlace_ != nullptr) {
        return WriteIn(*lockedPlace_, content);
    }
    std::string whyNoPlace;
    const TPlace* place = ChoosePlace(true, whyNoPlace);
    if (place == nullptr) {
        return Refusal(whyNoPlace);
    }
    return WriteIn(*place, content);
}

TSystemResult<void> TStateStore::WriteIn(const TPlace& place, std::string_view content) {
    if (std::optional<std::string> why =
            calls_.MakeFolder(place.folder.path, place.folder.makeParents)) {
        return Refusal(*why);
    }
    // What another user could have put there since the place was chosen is
    // not replaced either.
    if (std::optional<std::string> why = WhyNotReadable(place)) {
        return Refusal(*why);
    }
    return calls_.ReplaceContent(place.folder.path, name_, content, lockedPlace_ == &place);
}

TSystemResult<std::unique_ptr<IStateLockFile>>
TStateStore::LockIn(const TPlace& place, std::chrono::steady_clock::time_point giveUp) {
    for (int replaced = 0; replaced < kMostLockFilesReplaced; ++replaced) {
        TSystemResult<std::unique_ptr<IStateLockFile>> opened = calls_.OpenLock(place.lockPath);
        if (!opened.Ok()) {
            return opened;
        }
        IStateLockFile& lock = *opened.Value();
        for (;;) {
            const TSystemResult<void> taken = lock.TryLock();
            if (taken.Ok()) {
                break;
            }
            if (taken.Error().kind != TSystemError::TKind::HeldElsewhere) {
                return taken.Error();
            }
            if (std::chrono::steady_clock::now() >= giveUp) {
                return TSystemError{0, place.lockPath + " is locked by another program",
                                    TSystemError::TKind::HeldElsewhere};
            }
            std::this_thread::sleep_for(kLockPoll);
        }
        // A lock file removed, or replaced, while this waited on it locks
        // out no one: the next window opens the one at the path.
        const std::optional<TFileIdentity> locked = lock.Identity();
        if (locked && locked == calls_.IdentityAt(place.lockPath)) {
            return opened;
        }
    }
    return Refusal(place.lockPath + " was replaced again and again while it was being locked");
}

TSystemResult<TStatePlace> TStateStore::Locked(const std::function<void()>& work) {
    if (lockDepth_ > 0) {
        work();
        return lockedOutcome_;
    }
    const auto giveUp = std::chrono::steady_clock::now() + lockWait_;
    std::optional<std::string> whyNotStateFolder;
    std::string whyNoPlace;
    for (const TPlace& place : places_) {
        if (&place != &places_[0] && IsNone(place)) {
            continue;
        }
        std::optional<std::string> why = WhyNotUsable(place, true);
        if (!why) {
            TSystemResult<std::unique_ptr<IStateLockFile>> lock = LockIn(place, giveUp);
            if (lock.Ok()) {
                lockedOutcome_ = TStatePlace::In(whyNotStateFolder, place.folder.path);
                ++lockDepth_;
                lockedPlace_ = &place;
                struct TLeave {
                    int& depth;
                    const TPlace*& place;
                    ~TLeave() {
                        --depth;
                        place = nullptr;
                    }
                } leave{lockDepth_, lockedPlace_};
                work();
                // The lock file, closed as it goes, lets go of the lock.
                return lockedOutcome_;
            }
            // Busy is not given way on: the fallback would be a lock of its
            // own, and both windows would ask.
            if (lock.Error().kind == TSystemError::TKind::HeldElsewhere) {
                return lock.Error();
            }
            why = lock.Error().text;
        }
        if (&place == &places_[0]) {
            whyNotStateFolder = why;
        }
        AddReason(whyNoPlace, *why);
    }
    return Refusal(whyNoPlace);
}

} // namespace quorvel
