#pragma once

#include <cstdint>

namespace quorvel {

// What is left of a receive's wait of timeoutMs after elapsedMs, for the
// next readiness check after one that ended without a datagram to read (a
// reset or an interruption): the wait counts down from its start, so such
// events never lengthen it. kReadinessNoLimitMs stays as it is; 0 once the
// time is up.
int ReceiveWaitLeftMs(int timeoutMs, std::int64_t elapsedMs);

} // namespace quorvel
