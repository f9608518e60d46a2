#pragma once

#include "datetime/TimeUnits.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// What the latest query to a host found. RateLimited and Refused are
// failures that the server asked for: the first holds its doubled spacing
// even for a switch-on, the second stops all queries until one.
enum class TLastResult { None, Usable, Failed, RateLimited, Refused };

struct THeldReply {
    TDateTime serverTime = 0;
    TDateTime clockValue = 0;
    std::int64_t receivedMs = 0;
    bool operator==(const THeldReply&) const = default;
};

// What the schedule knows of one zone host. Its times are the tick count's
// milliseconds: since the system started, and the same in every process,
// so that two windows and a restarted program read them alike.
struct TZoneTerms {
    // When these last changed: of two windows' terms the later win. Never
    // changed yet: below every tick count.
    std::int64_t changedMs = -1;
    std::optional<THeldReply> reply;
    TLastResult latest = TLastResult::None;
    std::int64_t regularSpacingMs = 0;
    std::int64_t backOffMs = 0;
    std::int64_t nextDueMs = 0;
    // A request to the host started then and has not been seen to end: other
    // windows read the file again for its reply rather than ask themselves.
    std::optional<std::int64_t> askingSinceMs;
    bool operator==(const TZoneTerms&) const = default;
};

struct THostTerms {
    std::string host;
    TZoneTerms terms;
    bool operator==(const THostTerms&) const = default;
};

// Seven zones; a few more leave room for hosts of other builds.
inline constexpr std::size_t kMaxClockRecordHosts = 32;

// What the internet clock keeps between runs and shares between windows.
struct TClockRecord {
    // The wall clock (UTC, ms since 30 December 1899) less the tick count when written:
    // when the system started, by which a record of an earlier start is told.
    std::int64_t bootTimeMs = 0;
    // The tick count when written; no time of the record is later but a due time.
    std::int64_t writtenMs = 0;
    // The end of the latest request to any host, or the start of one still under way.
    std::optional<std::int64_t> lastRequestMs;
    std::vector<THostTerms> hosts;
    bool operator==(const TClockRecord&) const = default;

    const TZoneTerms* Find(const std::string& host) const;
    // A new host beyond kMaxClockRecordHosts takes the place of the one whose
    // terms changed longest ago.
    void Put(const std::string& host, const TZoneTerms& terms);
};

std::string EncodeClockRecord(const TClockRecord& record);
// Empty for anything but a whole record of this kind and version, every field in range.
std::optional<TClockRecord> DecodeClockRecord(std::string_view text);
// A record written since the system last started: only then are its tick
// counts ours. The boot times agree within a few seconds unless the clock
// was set meanwhile; a record that seems older is taken as none.
bool WrittenThisBoot(const TClockRecord& record, std::int64_t bootTimeMs, std::int64_t nowMs);

} // namespace quorvel
