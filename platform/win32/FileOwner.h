#pragma once

#include <windows.h>

namespace quorvel {

// Whether the open file's owner is the user this process runs as. False
// when either cannot be told: a file whose owner is unknown decides nothing.
bool OwnedByCurrentUser(HANDLE file);

} // namespace quorvel
