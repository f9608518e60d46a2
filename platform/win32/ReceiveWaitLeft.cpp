#include "platform/win32/ReceiveWaitLeft.h"

#include "platform/DatagramSocket.h"

#include <algorithm>

namespace quorvel {

int ReceiveWaitLeftMs(int timeoutMs, std::int64_t elapsedMs) {
    if (timeoutMs == kReadinessNoLimitMs) {
        return kReadinessNoLimitMs;
    }
    // A clock read backwards is no reason to wait longer than asked.
    const std::int64_t left = timeoutMs - std::max<std::int64_t>(elapsedMs, 0);
    return static_cast<int>(std::max<std::int64_t>(left, 0));
}

} // namespace quorvel
