#pragma once

#include "platform/StateFile.h"
#include "sntp/ClockHistory.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

// What one piece of work adds to the history; nothing, for a reading.
struct THistoryChange {
    std::optional<THistoryMeasurement> measurement;
    struct TSetting {
        THistoryMoment at;
        std::int64_t amountUs = 0;
    };
    std::optional<TSetting> setting;
    bool Empty() const { return !measurement && !setting; }
};

// The change added to a history, what is older than it keeps forgotten.
TClockHistory WithChange(TClockHistory history, const THistoryChange& change,
                         std::int64_t nowUtcMs);

// The history as it stands after a piece of work, and why the file did not
// keep it, in the system's words, where it did not.
struct THistoryKept {
    TClockHistory history;
    std::optional<std::string> notKept;
};

// Reads the history file under its own lock, adds the change, forgets what
// is older than the history keeps, and writes it back; the history as it
// then stands. The file is the history's alone: a damaged one is begun
// anew, while one of a newer program, or one that cannot be read or locked,
// is left as it is, the change then added to what this window remembers.
// Called where the file may wait: on the state file's thread.
THistoryKept KeepHistory(IStateFile& file, const TClockHistory& remembered,
                         const THistoryChange& change, std::int64_t nowUtcMs);

} // namespace quorvel
