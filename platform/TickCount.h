#pragma once

#include <cstdint>

namespace quorvel {

class ITickCount {
public:
    virtual ~ITickCount() = default;
    // Milliseconds since the operating system started, counting suspended
    // time too; 64 bits, so it never wraps in practice.
    virtual std::uint64_t TickCount64() = 0;
};

} // namespace quorvel
