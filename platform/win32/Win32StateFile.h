#pragma once

#include "platform/StateStore.h"
#include "platform/win32/Win32StateFolderCalls.h"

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
class TWin32StateFile final : public TStateStore {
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

    // Empty when the system names no folder.
    std::wstring Path() const;
    std::wstring LockPath() const;
};

// %LOCALAPPDATA%\Quorvel, the program's folder for this user on this machine
// (not roaming: what it keeps is of this machine's clock); empty when the
// system cannot say where that is.
std::wstring LocalAppDataFolder();
// The user's temporary folder's Quorvel, where the file goes when the local
// application data folder cannot be used; empty when the system names none.
std::wstring TemporaryFallbackFolder();

} // namespace quorvel
