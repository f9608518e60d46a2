#pragma once

#include "platform/StateFile.h"

#include <chrono>
#include <string>

namespace quorvel {

// One file in the user's XDG state folder (see XdgStateFolder), with a lock
// file beside it: the data file is replaced by renaming a new one over it,
// so a lock on the data file itself would be left behind on the old one.
// A folder is used only while it, the file and the lock file are the
// effective user's and writable by no one else (see StateTrust), and while
// the folder can be written and has room. Where the state folder fails
// that, the file and its lock go to the user's runtime folder (see
// XdgRuntimeFolder), checked alike.
class TPosixStateFile final : public IStateFile {
public:
    // A lock held longer than this by another window is taken to be stuck.
    static constexpr std::chrono::milliseconds kDefaultLockWait{1000};

    // The folders come from the environment, read once here.
    explicit TPosixStateFile(std::string_view name,
                             std::chrono::milliseconds lockWait = kDefaultLockWait);

    TSystemResult<std::string> Read() override;
    TSystemResult<void> Write(std::string_view content) override;
    TStateLockOutcome Locked(const std::function<void()>& work) override;

    // The state folder; empty when the environment names none.
    const std::string& Folder() const { return places_[0].folder; }
    const std::string& Path() const { return places_[0].path; }
    const std::string& LockPath() const { return places_[0].lockPath; }
    // Where the file goes when the state folder cannot be used.
    const std::string& FallbackFolder() const { return places_[1].folder; }

    // One folder the file may be kept in.
    struct TPlace {
        std::string folder;
        std::string path;
        std::string lockPath;
        // The state folder's parents are made as the XDG rule asks; the
        // runtime folder is the login manager's to make.
        bool makeParents = false;
        // Why there is no folder to go by at all.
        std::string whyNone;
    };

private:
    // The first place that can be used, for work outside a lock; none, and
    // the words why, when none can.
    const TPlace* ChoosePlace(bool make, std::string& whyNoPlace);
    TSystemResult<std::string> ReadIn(const TPlace& place);
    // ReadIn, carrying back what the fallback kept (StateCarriedBack.h).
    TSystemResult<std::string> ReadCarryingBack(const TPlace& place);
    TSystemResult<void> WriteIn(const TPlace& place, std::string_view content);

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
