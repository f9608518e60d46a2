#pragma once

#include "platform/TickCount.h"

namespace quorvel {

// GetTickCount64: milliseconds since the system started, sleep included.
class TWin32TickCount final : public ITickCount {
public:
    std::uint64_t TickCount64() override;
};

} // namespace quorvel
