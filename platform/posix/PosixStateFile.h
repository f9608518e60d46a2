#pragma once

#include "platform/StateFile.h"

#include <chrono>
#include <string>

namespace quorvel {

// One file in the user's XDG state folder (see XdgStateFolder), with a lock
// file beside it: the data file is replaced by renaming a new one over it,
// so a lock on the data file itself would be left behind on the old one.
// The folder and the file are used only while they are the effective
// user's and writable by no one else (see StateTrust).
class TPosixStateFile final : public IStateFile {
public:
    // A lock held longer than this by another window is taken to be stuck.
    static constexpr std::chrono::milliseconds kDefaultLockWait{1000};

    // The folder comes from the environment, read once here.
    explicit TPosixStateFile(std::string_view name,
                             std::chrono::milliseconds lockWait = kDefaultLockWait);

    std::optional<std::string> Read() override;
    bool Write(std::string_view content) override;
    bool Locked(const std::function<void()>& work) override;
    std::optional<std::string> WhyNotUsed() const override { return whyNotUsed_; }

    // Empty when the environment names no folder; every call then fails
    // quietly.
    const std::string& Folder() const { return folder_; }
    const std::string& Path() const { return path_; }
    const std::string& LockPath() const { return lockPath_; }

private:
    // Notes why not, when the program's folder is not the user's alone.
    bool FolderTrusted();

    std::string folder_;
    std::string name_;
    std::string path_;
    std::string lockPath_;
    std::chrono::milliseconds lockWait_;
    int lockDepth_ = 0;
    // The lock is had, not only asked for: the work may run without it.
    bool lockHeld_ = false;
    std::optional<std::string> whyNotUsed_;
};

} // namespace quorvel
