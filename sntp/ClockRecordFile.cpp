/*
 * Reads the clock record from the state file's place in use and from its other place, and writes
 * it back stamped with this boot and tick count. Decode keeps a record only if it decodes and was
 * written this boot, and flags a newer version separately. ReadRecord starts from the place in use
 * and folds in the other place through TakeLater.
 */
#include "sntp/ClockRecordFile.h"

#include <algorithm>

namespace quorvel {
namespace {

struct TDecoded {
    std::optional<TClockRecord> record;
    bool newer = false;
};

TDecoded Decode(const TSystemResult<std::string>& text, const TBootMark& boot, std::int64_t nowMs,
                TDateTime earliestReply) {
    if (!text.Ok()) {
        return {};
    }
    // Text with no version counts as 0 and goes on to decoding, which rejects it.
    if (ClockRecordVersion(text.Value()).value_or(0) > kClockRecordVersion) {
        return {std::nullopt, true};
    }
    std::optional<TClockRecord> record = DecodeClockRecord(text.Value(), earliestReply);
    // Tick counts of an earlier boot mean nothing now, so such a record counts as none.
    if (!record || !WrittenThisBoot(*record, boot, nowMs)) {
        return {};
    }
    return {std::move(record), false};
}

} // namespace

void TakeLater(TClockRecord& record, const TClockRecord& other) {
    if (other.lastRequestMs) {
        // An absent own value takes the other's, so none and 500 give 500.
        record.lastRequestMs =
            std::max(record.lastRequestMs.value_or(*other.lastRequestMs), *other.lastRequestMs);
    }
    for (const THostTerms& kept : other.hosts) {
        const TZoneTerms* own = record.Find(kept.host);
        // On equal changedMs this record's own terms stay.
        if (!own || own->changedMs < kept.terms.changedMs) {
            record.Put(kept.host, kept.terms);
        }
    }
}

TRecordRead ReadRecord(IStateFile& file, const TBootMark& boot, std::int64_t nowMs,
                       TDateTime earliestReply) {
    TDecoded own = Decode(file.Read(), boot, nowMs, earliestReply);
    // What another version keeps in the other place is not this one's to read.
    const TDecoded other = Decode(file.ReadOtherPlace(), boot, nowMs, earliestReply);
    TRecordRead read;
    // Only the place in use is reported; a newer record in the other place just goes unread.
    if (own.newer) {
        read.leftAlone = "it is of a newer version of the program";
    }
    read.record = std::move(own.record);
    if (other.record) {
        if (!read.record) {
            read.record = other.record;
        } else {
            TakeLater(*read.record, *other.record);
        }
    }
    return read;
}

std::optional<std::string> WriteRecord(IStateFile& file, TClockRecord record, const TBootMark& boot,
                                       std::int64_t nowMs) {
    // Its tick counts become this boot's and its writtenMs is now.
    record.boot = boot;
    record.writtenMs = nowMs;
    const TSystemResult<void> written = file.Write(EncodeClockRecord(record));
    if (!written.Ok()) {
        return written.Error().text;
    }
    return std::nullopt;
}

} // namespace quorvel
