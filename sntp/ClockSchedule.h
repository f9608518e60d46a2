#pragma once

#include "datetime/TimeUnits.h"
#include "sntp/ClockRecord.h"
#include "sntp/QueryWorker.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// When the internet clock may ask, and what the terms stored for a zone's
// host allow: pure functions of what is known and of the time, so that each
// rule can be read, and tested, by itself. The clock keeps the state; the
// keeper's thread applies the same rules to a copy under the file's lock.
namespace quorvel {

// How often the clock may ask. The pool's servers ask clients for no more
// than one request per half hour at no regular moment, and any server for
// at least 15 s between two requests; a test build of the program shortens
// all of these so that an end-to-end run sees the rules in seconds.
struct TInternetClockTiming {
    // After a usable reply, plus a random part of up to maxJitterMs.
    std::int64_t regularSpacingMs = 30 * kMsPerMinute;
    std::int64_t maxJitterMs = 120 * kMsPerSecond;
    // After a query without a usable reply, doubling up to the regular spacing.
    std::int64_t firstBackOffMs = 64 * kMsPerSecond;
    // Between the end of one request and the start of the next, whatever asks.
    std::int64_t requestFloorMs = 15 * kMsPerSecond;
    // A sync click this soon after a usable reply sets the clock from it.
    std::int64_t syncReuseMs = 15 * kMsPerSecond;
    // How long a usable reply is carried forward while the queries after it fail.
    std::int64_t carryForwardLimitMs = kMsPerDay;
    // How long after another window's request started its reply can have
    // come: the wait for a reply, and a margin for the name's lookup. Until
    // then the file is read again this often for that reply.
    std::int64_t followMs = 2 * kMsPerSecond;
    std::int64_t followPollMs = 250;
    // While the hint says the state file was not used as it should be, it
    // is tried again this often, so that the words go soon after the cause.
    std::int64_t noteRecheckMs = 10 * kMsPerSecond;
    // A held reply dated before this cannot be a server's time now: the
    // program did not exist yet. The program's is the day it was built.
    TDateTime earliestReplyTime = std::numeric_limits<TDateTime>::lowest();
};

// What the schedule decides by, for the zone last switched on: a value,
// so that the keeper's thread decides on a copy under the file's lock.
struct TSchedule {
    std::string host;
    // Whose servers the host's are, for the floor between two requests: empty
    // for the pool's, whose zones share its servers; an NTS server's own name,
    // for each is run by an operator of its own. A request to one operator's
    // servers holds no other's back.
    std::string floor;
    // What is known of the zone; it survives switching off.
    TZoneTerms terms;
    // The end of the latest request to the floor's servers.
    std::optional<std::int64_t> lastRequestEndMs;
    // The latest usable reply this process received itself: only such a
    // reply sets the clock, never one carried from the file.
    std::optional<THeldReply> ownReply;
};

// What is still on the worker of the orders no longer wanted.
struct TLeftRunning {
    // A request to the host: the next one to it waits for its end and the floor.
    bool hostBusy = false;
    // A setting of the clock: another one would move the clock twice.
    bool settingClock = false;
};

// Why nothing goes now.
enum class TWaitFor {
    DueTime,          // the terms' next due time
    Floor,            // the spacing between any two requests
    QueryLeftRunning, // a query to the host that this clock no longer wants
    SettingUnderWay,  // a setting of the clock, for a sync clicked
    Refusal,          // the server refused the zone: nothing until switched on again
};
struct TWait {
    TWaitFor reason = TWaitFor::DueTime;
    // Empty where no time can be told (a query left running, a refusal).
    std::optional<std::int64_t> untilMs;
};
// Another window's request to the host is under way: its reply may yet be
// stored, so the file is read again for it, not the server asked.
struct TFollow {
    std::int64_t sinceMs = 0;
    std::int64_t untilMs = 0;
};
// A request to the server: Refresh or Sync.
struct TAsk {
    TQueryKind kind = TQueryKind::Refresh;
};
// No request: the clock is set from this process's own reply, carried to now.
struct TSetFromOwnReply {
    TDateTime clockValue = 0;
};
using TPlan = std::variant<TWait, TFollow, TAsk, TSetFromOwnReply>;

// The terms of a host not heard of yet: due at once.
TZoneTerms FirstTerms(const TInternetClockTiming& timing, std::int64_t nowMs);
// What switching on makes of the terms known, the file's or the memory's.
void TakeAsSwitchedOn(TSchedule& schedule, const TInternetClockTiming& timing, std::int64_t nowMs);
// The step due now for a clock with nothing wanted on the worker.
TPlan PlanNow(const TSchedule& schedule, const TInternetClockTiming& timing, bool syncPending,
              TLeftRunning left, std::int64_t nowMs);

// What a query that ended found, as far as the terms go.
enum class TFound {
    Usable,
    RateKiss,     // the server asked to be asked less often
    RefusingKiss, // DENY or RSTR
    Failure,      // silence, an unusable reply, another kiss code, an error
};
// The terms after a query; jitterMs is the random part of the next due time.
// A usable reply's time is the caller's to hold.
void TakeFound(TZoneTerms& terms, const TInternetClockTiming& timing, TFound found,
               std::int64_t nowMs, std::int64_t jitterMs);

// Another window's (or an earlier run's) later terms for the host, and its
// later floor; the start of a request this clock left running for another
// host, one of ignoredStarts, holds nothing back.
void Adopt(TSchedule& schedule, const TClockRecord& record, const TInternetClockTiming& timing,
           const std::vector<std::int64_t>& ignoredStarts, std::int64_t nowMs);
// The record as this clock leaves it: its floor, its terms for the host
// unless the record holds later ones, and no mark of the request it
// recorded at recordedMs.
void Merge(TClockRecord& record, const TSchedule& schedule, const TZoneTerms* terms,
           std::optional<std::int64_t> recordedMs);

// What a check of the file starts from, taken on the window's thread.
struct TCheckInput {
    TSchedule schedule;
    bool syncPending = false;
    TLeftRunning left;
    std::vector<std::int64_t> ignoredStarts;
    // Set for the first check after switching on: terms of before then are
    // taken as a switch-on takes them.
    std::optional<std::int64_t> switchedOnMs;
};
// What the check under the file's lock came to.
struct TCheckDecision {
    TSchedule schedule;
    TPlan plan;
    // The record to write, with the start of the request marked, when one goes.
    std::optional<TClockRecord> record;
    std::optional<std::int64_t> recordedMs;
};
// The decision of a check, by the record read under the lock (none where
// there was none of this boot) at the time read once the lock was had: of
// two windows deciding one after the other only one asks.
TCheckDecision DecideUnderLock(const TCheckInput& input, const std::optional<TClockRecord>& record,
                               const TInternetClockTiming& timing, std::int64_t nowMs);

} // namespace quorvel
