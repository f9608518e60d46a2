/*
 * Declares a tick count read from a clock that keeps counting while the machine is suspended.
 */
#pragma once

#include "platform/TickCount.h"

namespace quorvel {

class TBootTimeTickCount final : public ITickCount {
public:
    std::uint64_t TickCount64() override;
};

} // namespace quorvel
