#pragma once

#include <cstdint>
#include <optional>

namespace quorvel {

// Cumulative since the system started, summed over all processors, in 100-ns
// units. The kernel time includes the idle time.
struct TProcessorTimes {
    std::int64_t idle100ns;
    std::int64_t kernel100ns;
    std::int64_t user100ns;
};

class IProcessorTimes {
public:
    virtual ~IProcessorTimes() = default;
    // Empty when the system could not be asked; the caller skips that update.
    virtual std::optional<TProcessorTimes> Read() = 0;
};

} // namespace quorvel
