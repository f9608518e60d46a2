#pragma once

#include "platform/StateFile.h"

#include <chrono>
#include <string>

namespace quorvel {

// One file in the user's local application data folder, %LOCALAPPDATA%\Quorvel,
// with a lock file beside it: the data file is replaced by moving a new one
// over it, so a lock on the data file itself would be left on the old one.
// The file is read only when its owner is the user the program runs as.
// Where that folder cannot be used (made, locked, written, or the file is
// another user's), the file goes to a fallback folder of the user's, the
// Quorvel folder in the user's temporary folder, checked alike.
class TWin32StateFile final : public IStateFile {
public:
    // A lock held longer than this by another window is taken to be stuck.
    static constexpr std::chrono::milliseconds kDefaultLockWait{1000};

    explicit TWin32StateFile(std::string_view name,
                             std::chrono::milliseconds lockWait = kDefaultLockWait);
    // In the given folder, made on the first write when its parent exists;
    // in the fallback where that cannot be used (none when empty).
    TWin32StateFile(std::wstring folder, std::string_view name,
                    std::chrono::milliseconds lockWait = kDefaultLockWait,
                    std::wstring fallbackFolder = {});

    TSystemResult<std::string> Read() override;
    TSystemResult<void> Write(std::string_view content) override;
    TStateLockOutcome Locked(const std::function<void()>& work) override;

    // Empty when the system names no folder.
    const std::wstring& Path() const { return places_[0].path; }
    const std::wstring& LockPath() const { return places_[0].lockPath; }

    struct TPlace {
        std::wstring folder;
        std::wstring path;
        std::wstring lockPath;
    };

private:
    // The first place whose folder can be had and whose file is the user's.
    const TPlace* ChoosePlace(std::string& whyNoPlace);
    TSystemResult<std::string> ReadIn(const TPlace& place);
    // ReadIn, carrying back what the fallback kept (StateCarriedBack.h).
    TSystemResult<std::string> ReadCarryingBack(const TPlace& place);
    TSystemResult<void> WriteIn(const TPlace& place, std::string_view content);

    TPlace places_[2];
    std::chrono::milliseconds lockWait_;
    int lockDepth_ = 0;
    const TPlace* lockedPlace_ = nullptr;
    TStatePlace lockedOutcome_;
    unsigned temporaryCount_ = 0;
};

// %LOCALAPPDATA%\Quorvel, the program's folder for this user on this machine
// (not roaming: what it keeps is of this machine's clock); empty when the
// system cannot say where that is.
std::wstring LocalAppDataFolder();
// The user's temporary folder's Quorvel, where the file goes when the local
// application data folder cannot be used; empty when the system names none.
std::wstring TemporaryFallbackFolder();

} // namespace quorvel
