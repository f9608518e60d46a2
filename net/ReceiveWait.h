#pragma once

#include "platform/DatagramSocket.h"

#include <cstdint>
#include <optional>

namespace quorvel {

// Passed as the wait of a receive: use the client's ReceiveTimeout.
inline constexpr int kUseReceiveTimeout = -1;
// A ReceiveTimeout that waits as long as it takes; the client's default.
inline constexpr int kNoReceiveLimit = -2;

// The interval handed to the readiness check: whole seconds and microseconds,
// each truncated toward zero, so a negative wait stays negative in both.
struct TReceiveInterval {
    std::int64_t seconds = 0;
    std::int64_t microseconds = 0;
    friend bool operator==(const TReceiveInterval&, const TReceiveInterval&) = default;
};

// The interval for a receive given waitMs (kUseReceiveTimeout stands for
// receiveTimeoutMs); empty when there is no limit, which is 0, -1 or -2.
std::optional<TReceiveInterval> ReceiveInterval(int waitMs, int receiveTimeoutMs);

// Milliseconds for poll(), kReadinessNoLimitMs for no limit.
int ReadinessTimeoutMs(const std::optional<TReceiveInterval>& interval);

} // namespace quorvel
