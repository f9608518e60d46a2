#pragma once

#include "platform/DatagramSocket.h"

#include <algorithm>
#include <cstdint>

namespace quorvel {

// What is left of a receive's wait of timeoutMs after elapsedMs, for the
// next readiness check after one that ended without a datagram to read (a
// reset, an interruption, a datagram gone before it was read): the wait
// counts down from its start, so such events never lengthen it.
// kReadinessNoLimitMs stays as it is; 0 once the time is up.
inline int ReceiveWaitLeftMs(int timeoutMs, std::int64_t elapsedMs) {
    if (timeoutMs == kReadinessNoLimitMs) {
        return kReadinessNoLimitMs;
    }
    // A clock read backwards is no reason to wait longer than asked.
    const std::int64_t left = timeoutMs - std::max<std::int64_t>(elapsedMs, 0);
    return static_cast<int>(std::max<std::int64_t>(left, 0));
}

} // namespace quorvel
