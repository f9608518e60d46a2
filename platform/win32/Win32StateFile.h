#pragma once

#include "platform/StateFile.h"

#include <chrono>
#include <string>

namespace quorvel {

// One file in the user's local application data folder, %LOCALAPPDATA%\Quorvel,
// with a lock file beside it: the data file is replaced by moving a new one
// over it, so a lock on the data file itself would be left on the old one.
// The file is read only when its owner is the user the program runs as.
class TWin32StateFile final : public IStateFile {
public:
    // A lock held longer than this by another window is taken to be stuck.
    static constexpr std::chrono::milliseconds kDefaultLockWait{1000};

    explicit TWin32StateFile(std::string_view name,
                             std::chrono::milliseconds lockWait = kDefaultLockWait);
    // In the given folder, made on the first write when its parent exists.
    TWin32StateFile(std::wstring folder, std::string_view name,
                    std::chrono::milliseconds lockWait = kDefaultLockWait);

    std::optional<std::string> Read() override;
    bool Write(std::string_view content) override;
    bool Locked(const std::function<void()>& work) override;
    std::optional<std::string> WhyNotUsed() const override { return whyNotUsed_; }

    // Empty when the system names no folder; every call then fails quietly.
    const std::wstring& Path() const { return path_; }
    const std::wstring& LockPath() const { return lockPath_; }

private:
    std::wstring folder_;
    std::wstring path_;
    std::wstring lockPath_;
    std::chrono::milliseconds lockWait_;
    int lockDepth_ = 0;
    unsigned temporaryCount_ = 0;
    std::optional<std::string> whyNotUsed_;
};

// %LOCALAPPDATA%\Quorvel, the program's folder for this user on this machine
// (not roaming: what it keeps is of this machine's clock); empty when the
// system cannot say where that is.
std::wstring LocalAppDataFolder();

} // namespace quorvel
