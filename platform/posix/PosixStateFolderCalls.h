#pragma once

#include "platform/StateFolderCalls.h"

#include <memory>

namespace quorvel {

// The state file's calls on a POSIX system: trusted is what only the
// effective user could have written (see StateTrust), the file replaced by
// renaming a temporary over it, the lock an flock on the lock file.
std::shared_ptr<IStateFolderCalls> MakePosixStateFolderCalls();

} // namespace quorvel
