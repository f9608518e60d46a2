#pragma once

#include "platform/StateStore.h"
#include "platform/posix/PosixStateFolderCalls.h"

#include <chrono>
#include <string>

namespace quorvel {

// One file in the user's XDG state folder (see XdgStateFolder), with a lock
// file beside it: the data file is replaced by renaming a new one over it,
// so a lock on the data file itself would be left behind on the old one.
// A folder is used only while it, the folder above it, the file and the
// lock file are the effective user's and writable by no one else (see
// StateTrust), and while the folder can be written and has room. Where the
// state folder fails that, the file and its lock go to the user's runtime
// folder (see XdgRuntimeFolder), checked alike.
class TPosixStateFile final : public TStateStore {
public:
    // A lock held longer than this by another window is taken to be stuck.
    static constexpr std::chrono::milliseconds kDefaultLockWait{1000};

    // The folders come from the environment, read once here.
    explicit TPosixStateFile(std::string_view name,
                             std::chrono::milliseconds lockWait = kDefaultLockWait);

    // The state folder; empty when the environment names none.
    const std::string& Folder() const { return StateFolder().folder.path; }
    const std::string& Path() const { return StateFolder().path; }
    const std::string& LockPath() const { return StateFolder().lockPath; }
    // Where the file goes when the state folder cannot be used.
    const std::string& FallbackFolder() const { return Fallback().folder.path; }
};

} // namespace quorvel
