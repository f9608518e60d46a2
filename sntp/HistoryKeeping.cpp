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

TClockHistory KeepHistory(IStateFile& file, const TClockHistory& remembered,
                          const THistoryChange& change, std::int64_t nowUtcMs) {
    std::optional<TClockHistory> kept;
    file.Locked([&] {
        const TSystemResult<std::string> text = file.Read();
        // What cannot be read may be a whole month that a retry would find:
        // it is not written over.
        if (!text.Ok() || ClockHistoryVersion(text.Value()).value_or(0) > kClockHistoryVersion) {
            return;
        }
        TClockHistory history = WithChange(
            DecodeClockHistory(text.Value()).value_or(TClockHistory{}), change, nowUtcMs);
        if (!change.Empty()) {
            // A write that fails costs what later runs would have known; this
            // window goes on with it all the same.
            file.Write(EncodeClockHistory(history, IStateFile::kMaxBytes));
        }
        kept = std::move(history);
    });
    if (kept) {
        return *kept;
    }
    return WithChange(remembered, change, nowUtcMs);
}

} // namespace quorvel
