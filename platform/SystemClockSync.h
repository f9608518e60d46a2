#pragma once

#include <cstdint>
#include <optional>

namespace quorvel {

// What the system says of its own clock: whether something keeps it
// synchronised, and how far off the system thinks it may be.
struct TSystemClockSync {
    bool synchronised = false;
    // Microseconds; only where the system keeps an estimate.
    std::optional<std::int64_t> estimatedErrorUs;
    friend bool operator==(const TSystemClockSync&, const TSystemClockSync&) = default;
};

class ISystemClockSync {
public:
    virtual ~ISystemClockSync() = default;
    // Reads it with no right at all, and changes nothing; empty where the
    // system cannot say.
    virtual std::optional<TSystemClockSync> Read() = 0;
};

} // namespace quorvel
