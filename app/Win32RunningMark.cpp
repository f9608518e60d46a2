#include "app/RunningMark.h"

#include <windows.h>

namespace quorvel {

// A second window, or one of another user, opens the same mutex; the first
// handle closed does not end the mark while others hold theirs. Where the
// mutex cannot be had (another program took the name, with rights that keep
// us out), the program runs all the same: the mark only helps the installer.
TRunningMark::TRunningMark() : handle_(::CreateMutexW(nullptr, FALSE, kMutexName)) {}

TRunningMark::~TRunningMark() {
    if (handle_ != nullptr) {
        ::CloseHandle(handle_);
    }
}

} // namespace quorvel
