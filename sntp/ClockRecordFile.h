#pragma once

#include "platform/StateFile.h"
#include "sntp/ClockRecord.h"

#include <cstdint>
#include <optional>
#include <string>

// What the state file holds for the internet clock, read and written on
// the keeper's thread, under the file's lock.
namespace quorvel {

struct TRecordRead {
    // The record, when there is one of this boot.
    std::optional<TClockRecord> record;
    // Why the file is read but left as it is: a newer program's record.
    std::optional<std::string> leftAlone;
};

// The record of the place in use, with what the other place still holds:
// windows move between the state folder and the fallback as the folder goes
// bad and is mended, and the terms kept in the place they left are as much
// the pool's as those of the place they are in. Of the two, for each host
// the terms changed last count, and the latest request.
TRecordRead ReadRecord(IStateFile& file, const TBootMark& boot, std::int64_t nowMs,
                       TDateTime earliestReply);

// Into record, what other knows later than it.
void TakeLater(TClockRecord& record, const TClockRecord& other);

// A write that fails loses only what other windows and later runs would
// have known; the clock goes on from its memory. Why it failed, if it did.
std::optional<std::string> WriteRecord(IStateFile& file, TClockRecord record, const TBootMark& boot,
                                       std::int64_t nowMs);

} // namespace quorvel
