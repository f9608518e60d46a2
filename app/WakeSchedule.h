#pragma once

#include "datetime/TimeUnits.h"

#include <cstdint>
#include <optional>

namespace quorvel {

// What one wake of the window refreshes: the local readouts (which take the
// internet readout along), or the internet readout alone.
struct TWakeWork {
    bool local = false;
    bool internet = false;
    friend bool operator==(const TWakeWork&, const TWakeWork&) = default;
};

struct TWake {
    int waitMs = 0;
    TWakeWork work;
    friend bool operator==(const TWake&, const TWake&) = default;
};

// When the window wakes. The local readouts turn over on the local clock's
// second and the internet readout on the server's, carried forward; the two
// turns lie apart by the fraction of the offset, so the window wakes for
// whichever comes first, and once for both when they nearly meet. It keeps
// the second each readout last showed, so that a wake that came late, or
// was moved, still refreshes every readout whose second has turned.
class TWakeSchedule {
public:
    // How long after the turn of a second its wake is due: a timer may wake
    // a little early, and the second shown must be the one just begun.
    static constexpr std::int64_t kAfterTurnMs = 2;
    // Turns this close take one wake, at the later: the earlier readout is
    // then at most this much later still, well inside a frame of the screen
    // (16 ms at 60 Hz), and a second wake and paint a few milliseconds after
    // the first would cost the processor and show nobody anything.
    static constexpr std::int64_t kShareWindowMs = 5;

    // The next wake from these readings. serverNow is the server's time
    // carried forward, empty while the internet clock has none that moves.
    TWake Next(TDateTime localNow, std::optional<TDateTime> serverNow) const;
    // At a wake armed for planned: what to refresh now. Records the seconds
    // it refreshes as shown.
    TWakeWork Serve(TWakeWork planned, TDateTime localNow, std::optional<TDateTime> serverNow);

private:
    std::optional<std::int64_t> localShown_;
    std::optional<std::int64_t> serverShown_;
};

} // namespace quorvel
