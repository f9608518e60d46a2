#pragma once

#include "platform/StateFolderCalls.h"

#include <memory>

namespace quorvel {

// The state file's calls on Windows: trusted is a plain file (no link, no
// device) whose owner is the user the program runs as, the file replaced with
// MoveFileExW, the lock a LockFileEx on the lock file. The folders' rights
// are the system's ACLs on the user's own profile, so no folder is refused
// for its owner here.
std::shared_ptr<IStateFolderCalls> MakeWin32StateFolderCalls();

} // namespace quorvel
