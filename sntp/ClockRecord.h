#pragma once

#include "datetime/TimeUnits.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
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

// How a record tells the start of the system it was written in.
struct TBootMark {
    // The system's own name for this start, the same however the clock is
    // set (see IBootIdentity); empty where the system has none.
    std::string identity;
    // The wall clock (UTC, ms since 30 December 1899) less the tick count:
    // how records of version 1 told the start, and how one is told where the
    // system has no identity. A step of the clock moves it.
    std::int64_t wallLessTickMs = 0;
    bool operator==(const TBootMark&) const = default;
};

// Seven zones; a few more leave room for hosts of other builds.
inline constexpr std::size_t kMaxClockRecordHosts = 32;

// What the internet clock keeps between runs and shares between windows.
struct TClockRecord {
    // The start of the system it was written in: its tick counts are of that start.
    TBootMark boot;
    // The tick count when written; no time of the record is later but a due time.
    std::int64_t writtenMs = 0;
    // The end of the latest request to any of the pool's zones, or the start
    // of one still under way: they share the pool's servers, and its floor.
    std::optional<std::int64_t> lastRequestMs;
    // The same for each server that is its own operator's (an NTS server),
    // by its name: a request to one holds no other back.
    std::map<std::string, std::int64_t> ownLastRequestMs;
    std::vector<THostTerms> hosts;
    bool operator==(const TClockRecord&) const = default;

    // The last request of the floor's servers: the pool's for an empty floor.
    std::optional<std::int64_t> LastRequestOf(const std::string& floor) const;
    // A request of the floor's servers then; the later of two counts.
    void NoteLastRequest(const std::string& floor, std::int64_t ms);

    const TZoneTerms* Find(const std::string& host) const;
    // A new host beyond kMaxClockRecordHosts takes the place of the one whose
    // terms changed longest ago.
    void Put(const std::string& host, const TZoneTerms& terms);
};

// The version written. Version 1 lacked the mark of a request under way,
// version 2 the floors of servers of their own.
inline constexpr int kClockRecordVersion = 3;
// The version a record's first line names; none for what is no record of
// this kind. A newer one than kClockRecordVersion is another program's to
// change: it is neither read nor replaced.
std::optional<int> ClockRecordVersion(std::string_view text);

std::string EncodeClockRecord(const TClockRecord& record);
// Empty for anything but a whole record of version 1 to 3, every field in
// range. A held reply dated before earliestReply (the day the program was
// built) cannot be a server's time now: it is dropped, the other terms kept.
std::optional<TClockRecord>
DecodeClockRecord(std::string_view text,
                  TDateTime earliestReply = std::numeric_limits<TDateTime>::lowest());
// A record written since the system last started: only then are its tick
// counts ours. Told by the system's identity for its start where the record
// has one, so that no step of the clock makes it another start's; a record
// without one (of version 1, or of a system without) by its wall clock less
// tick count, within a few seconds.
bool WrittenThisBoot(const TClockRecord& record, const TBootMark& boot, std::int64_t nowMs);

} // namespace quorvel
