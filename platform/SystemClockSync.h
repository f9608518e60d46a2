#pragma once

#include "platform/TimeServiceSettings.h"

#include <cstdint>
#include <optional>

namespace quorvel {

// Whether something keeps the system's clock synchronised.
enum class TSystemClockSyncState {
    // Nothing does: the clock runs free, and takes a manual setting.
    Off,
    // Automatic synchronisation is switched on but has not synchronised the
    // clock yet; the system takes no manual setting meanwhile.
    OnNotYetSynchronised,
    Synchronised,
};

// What the system says of its own clock, and how far off the system thinks
// it may be.
struct TSystemClockSync {
    TSystemClockSyncState state = TSystemClockSyncState::Off;
    // Microseconds; only where the system keeps an estimate.
    std::optional<std::int64_t> estimatedErrorUs;
    friend bool operator==(const TSystemClockSync&, const TSystemClockSync&) = default;
};

class ISystemClockSync {
public:
    virtual ~ISystemClockSync() = default;
    // Reads it with no right at all, and changes nothing; empty where the
    // system cannot say. Never blocks: it may be read on the window's thread.
    virtual std::optional<TSystemClockSync> Read() = 0;
    // What the system's time service is set to go by, where the system lets
    // anyone read it (Windows Time's registry); empty elsewhere. Never blocks.
    virtual std::optional<TTimeServiceSettings> ServiceSettings() { return std::nullopt; }
};

} // namespace quorvel
