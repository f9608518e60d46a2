#pragma once

#include "platform/StateFile.h"
#include "platform/StateFolderCalls.h"

#include <chrono>
#include <memory>
#include <string>

namespace quorvel {

// One folder the file may be kept in, as a backend names it.
struct TStateFolder {
    // Empty where the system names none; whyNone then says why.
    std::string path;
    std::string whyNone;
    // Whether the folders above it are made too, as the XDG rule asks of
    // the state folder; a runtime folder is the login manager's to make.
    bool makeParents = false;
};

// The state file's rules, the same on every system: which of the state
// folder and the fallback is used, when each can be trusted, the lock and
// its depth, and what is carried between the two places. The system's own
// calls come from the backend.
//
// Every window chooses from the folders as they stand, and so chooses
// alike: a place is used only while its folder, the folder above it, the
// file and the lock file can be trusted (see IStateFolderCalls), and while
// the folder can be written and has room for the file.
class TStateStore : public IStateFile {
public:
    TStateStore(std::shared_ptr<IStateFolderCalls> calls, std::string_view name,
                TStateFolder stateFolder, TStateFolder fallback,
                std::chrono::milliseconds lockWait);
    // The place locked is one of its own places: it is not to be copied.
    TStateStore(const TStateStore&) = delete;
    TStateStore& operator=(const TStateStore&) = delete;

    TSystemResult<std::string> Read() override;
    TSystemResult<std::string> ReadOtherPlace() override;
    TSystemResult<void> Write(std::string_view content) override;
    TSystemResult<TStatePlace> Locked(const std::function<void()>& work) override;

    struct TPlace {
        TStateFolder folder;
        std::string path;
        std::string lockPath;
    };
    const TPlace& StateFolder() const { return places_[0]; }
    const TPlace& Fallback() const { return places_[1]; }

private:
    std::optional<std::string> WhyParentUntrusted(const TPlace& place);
    // Why the place cannot be read as it stands; nothing when it can (a
    // folder still to be made holds nothing to read).
    std::optional<std::string> WhyNotReadable(const TPlace& place);
    // Why work cannot go on in the place; make: the folder is made first.
    std::optional<std::string> WhyNotUsable(const TPlace& place, bool make);
    // The place to work in outside a lock; none, and the words why, when
    // neither can be used.
    const TPlace* ChoosePlace(bool make, std::string& whyNoPlace);
    TSystemResult<std::string> ReadIn(const TPlace& place);
    // ReadIn, and until the state folder's first write what the fallback
    // kept meanwhile, so that mending the folder costs none of it.
    TSystemResult<std::string> ReadCarryingBack(const TPlace& place);
    TSystemResult<void> WriteIn(const TPlace& place, std::string_view content);
    // The lock of the place, held on the file that is at its path once it
    // is had; giveUp is when another process has held it long enough.
    TSystemResult<std::unique_ptr<IStateLockFile>>
    LockIn(const TPlace& place, std::chrono::steady_clock::time_point giveUp);
    const TPlace& Other(const TPlace& place) const;

    std::shared_ptr<IStateFolderCalls> callsOwned_;
    IStateFolderCalls& calls_;
    std::string name_;
    TPlace places_[2];
    std::chrono::milliseconds lockWait_;
    int lockDepth_ = 0;
    // The place whose lock is held, while work runs under it.
    const TPlace* lockedPlace_ = nullptr;
    // What the lock held says of its place, for work nested in it.
    TStatePlace lockedOutcome_;
};

} // namespace quorvel
