#include "sntp/HistoryKeeping.h"

#include <string>

namespace quorvel {

TClockHistory WithChange(TClockHistory history, const THistoryChange& change,
                         std::int64_t nowUtcMs) {
    if (change.measurement) {
        AddMeasurement(history, *change.measurement);
    }
    if (change.setting) {
        AddSetting(history, change.setting->at, change.setting->amountUs);
    }
    ForgetOld(history, nowUtcMs);
    return history;
}

THistoryKept KeepHistory(IStateFile& file, const TClockHistory& remembered,
                         const THistoryChange& change, std::int64_t nowUtcMs) {
    THistoryKept kept;
    const bool locked =
        file.Locked([&] {
                const TSystemResult<std::string> text = file.Read();
                // What cannot be read may be a whole month that a retry would find:
                // it is not written over, and the window goes on from what it remembers.
                if (!text.Ok() ||
                    ClockHistoryVersion(text.Value()).value_or(0) > kClockHistoryVersion) {
                    kept.history = WithChange(remembered, change, nowUtcMs);
                    kept.notKept = text.Ok()
                                       ? "the history file is of a newer version of the program; "
                                         "it is left as it is"
                                       : text.Error().text;
                    return;
                }
                kept.history = WithChange(
                    DecodeClockHistory(text.Value()).value_or(TClockHistory{}), change, nowUtcMs);
                if (change.Empty()) {
                    return;
                }
                // A write that fails costs what later runs would have known; this
                // window goes on with it all the same, and says why.
                if (const TSystemResult<void> written =
                        file.Write(EncodeClockHistory(kept.history, IStateFile::kMaxBytes));
                    !written.Ok()) {
                    kept.notKept = written.Error().text;
                }
            })
            .Ok();
    // A lock not had in time is another window's turn, and says nothing: the
    // next change reads the file again.
    if (!locked) {
        kept.history = WithChange(remembered, change, nowUtcMs);
    }
    return kept;
}

} // namespace quorvel
