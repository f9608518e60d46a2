#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Where a moment of the history lies on both of the machine's clocks: the
// wall clock, which the user and the system may set, and the tick count,
// which only runs. Their difference moves only when the clock is stepped,
// and is comparable only within one start of the system.
struct THistoryMoment {
    // The wall clock, in UTC milliseconds since 30 December 1899.
    std::int64_t utcMs = 0;
    std::int64_t tickMs = 0;
    // The system's name for its start; empty where it has none, and then the
    // moment is compared with no other.
    std::string boot;
    bool operator==(const THistoryMoment&) const = default;
    bool SameBootAs(const THistoryMoment& other) const {
        return !boot.empty() && boot == other.boot;
    }
};

// One usable reply: how far the local clock was from the server.
struct THistoryMeasurement {
    THistoryMoment at;
    std::string host;
    // Server minus local, in microseconds: positive while the local clock is slow.
    std::int64_t offsetUs = 0;
    // How far off the offset may be, in microseconds, at least one.
    std::int64_t boundUs = 1;
    bool authenticated = false;
    bool operator==(const THistoryMeasurement&) const = default;
};

// The local clock moved at once: set by this program, or stepped by anyone
// else (another program, the user, the system's own time service).
struct THistoryStep {
    enum class TBy { Quorvel, Anyone };
    THistoryMoment at;
    TBy by = TBy::Quorvel;
    // What the clock moved by, in microseconds: positive when set forward.
    std::int64_t amountUs = 0;
    bool operator==(const THistoryStep&) const = default;
};

// What every window of the user kept of the local clock against the
// servers, oldest first.
struct TClockHistory {
    std::vector<THistoryMeasurement> measurements;
    std::vector<THistoryStep> steps;
    bool operator==(const TClockHistory&) const = default;
};

// How long the history reaches back.
inline constexpr std::int64_t kHistoryKeptMs = 30 * std::int64_t{86'400'000};
// Reading the wall clock and the tick count one after the other (each to
// the millisecond) moves their difference this much without any step.
inline constexpr std::int64_t kStepReadToleranceUs = 5'000;

// Adds a measurement. Where the wall clock moved against the tick count
// since the one before it, in this start of the system, by more than both
// their bounds and more than this program's own settings in between
// explain, a step by anyone is recorded before it.
void AddMeasurement(TClockHistory& history, THistoryMeasurement measurement);
void AddSetting(TClockHistory& history, const THistoryMoment& at, std::int64_t amountUs);
// Drops what is older than kHistoryKeptMs before nowUtcMs, and what lies in
// the future of it by as much (a clock set far back leaves it behind).
void ForgetOld(TClockHistory& history, std::int64_t nowUtcMs);

// The version written; a newer one is another program's to change: it is
// neither read nor replaced.
inline constexpr int kClockHistoryVersion = 1;
std::optional<int> ClockHistoryVersion(std::string_view text);
// At most maxBytes: the oldest entries are left out until it fits.
std::string EncodeClockHistory(const TClockHistory& history, std::size_t maxBytes);
// Empty for anything but a whole history of this version, every field in range.
std::optional<TClockHistory> DecodeClockHistory(std::string_view text);

} // namespace quorvel
