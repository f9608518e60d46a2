#include "sntp/SystemClockSyncLine.h"

#include <cstdint>

namespace quorvel {
namespace {

constexpr std::int64_t kUsPerMs = 1'000;
constexpr std::int64_t kUsPerTenthSecond = 100'000;
constexpr std::int64_t kUsPerSecond = 1'000'000;

// In the hint's own units: milliseconds as its round trip, seconds where a
// thousand of them would be, and whole seconds past ten. Each is rounded to
// the nearest of its unit, as an estimate is; the next unit up takes over
// where the rounding reaches it, so 999.6 ms reads "1.0 s".
std::string ErrorText(std::int64_t errorUs) {
    if (errorUs < kUsPerMs) {
        return "under 1 ms";
    }
    if (const std::int64_t ms = (errorUs + kUsPerMs / 2) / kUsPerMs; ms < 1'000) {
        return std::to_string(ms) + " ms";
    }
    if (const std::int64_t tenths = (errorUs + kUsPerTenthSecond / 2) / kUsPerTenthSecond;
        tenths < 100) {
        return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
    }
    return std::to_string((errorUs + kUsPerSecond / 2) / kUsPerSecond) + " s";
}

} // namespace

std::string SystemClockSyncLine(const std::optional<TSystemClockSync>& sync) {
    if (!sync) {
        return {};
    }
    switch (sync->state) {
    case TSystemClockSyncState::Off:
        return "The system does not synchronise this clock";
    case TSystemClockSyncState::OnNotYetSynchronised:
        return "The system's automatic synchronisation is on, but has not synchronised this "
               "clock yet";
    case TSystemClockSyncState::Synchronised:
        break;
    }
    std::string line = "The system keeps this clock synchronised";
    if (sync->estimatedErrorUs) {
        line += " (estimated error " + ErrorText(*sync->estimatedErrorUs) + ")";
    }
    return line;
}

std::string WithSystemClockSyncLine(std::string hint, const std::optional<TSystemClockSync>& sync) {
    if (const std::string line = SystemClockSyncLine(sync); !line.empty()) {
        hint += '\n';
        hint += line;
    }
    return hint;
}

} // namespace quorvel
