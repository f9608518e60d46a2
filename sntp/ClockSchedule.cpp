#include "sntp/ClockSchedule.h"

#include <algorithm>
#include <limits>

namespace quorvel {
namespace {

double MsToDays(std::int64_t ms) {
    return static_cast<double>(ms) / static_cast<double>(kMsPerDay);
}

std::int64_t FloorEndMs(const TSchedule& schedule, const TInternetClockTiming& timing) {
    return schedule.lastRequestEndMs ? *schedule.lastRequestEndMs + timing.requestFloorMs
                                     : std::numeric_limits<std::int64_t>::min();
}

// The sync clicked: from this process's own reply while it is fresh, else
// from a request of its own.
TPlan PlanSync(const TSchedule& schedule, const TInternetClockTiming& timing, TLeftRunning left,
               std::int64_t nowMs) {
    if (left.settingClock) {
        return TWait{TWaitFor::SettingUnderWay, std::nullopt};
    }
    const std::optional<THeldReply>& reply = schedule.ownReply;
    if (reply && nowMs - reply->receivedMs < timing.syncReuseMs) {
        return TSetFromOwnReply{reply->serverTime + MsToDays(nowMs - reply->receivedMs)};
    }
    if (left.hostBusy) {
        return TWait{TWaitFor::QueryLeftRunning, std::nullopt};
    }
    const std::int64_t floorEndMs = FloorEndMs(schedule, timing);
    if (nowMs < floorEndMs) {
        return TWait{TWaitFor::Floor, floorEndMs};
    }
    return TAsk{TQueryKind::Sync};
}

} // namespace

TZoneTerms FirstTerms(const TInternetClockTiming& timing, std::int64_t nowMs) {
    TZoneTerms terms;
    terms.regularSpacingMs = timing.regularSpacingMs;
    terms.backOffMs = timing.firstBackOffMs;
    terms.nextDueMs = nowMs;
    return terms;
}

void TakeAsSwitchedOn(TSchedule& schedule, const TInternetClockTiming& timing, std::int64_t nowMs) {
    TZoneTerms& terms = schedule.terms;
    // Within the spacing of a usable reply there is nothing new to ask; a
    // server that asked us to slow down is not asked sooner for a click; and
    // a request another window started, and was not seen to end, holds the
    // back-off it recorded, should that window have crashed.
    if (nowMs < terms.nextDueMs &&
        (terms.latest == TLastResult::Usable || terms.latest == TLastResult::RateLimited ||
         terms.askingSinceMs)) {
        return;
    }
    terms.nextDueMs = nowMs;
    terms.backOffMs = timing.firstBackOffMs;
    // A failure of an earlier session is not this one's answer, and switching
    // on again is asking the server anew whether it refuses.
    if (terms.latest != TLastResult::Usable) {
        terms.latest = TLastResult::None;
    }
}

TPlan PlanNow(const TSchedule& schedule, const TInternetClockTiming& timing, bool syncPending,
              TLeftRunning left, std::int64_t nowMs) {
    const TZoneTerms& terms = schedule.terms;
    if (terms.latest == TLastResult::Refused) {
        return TWait{TWaitFor::Refusal, std::nullopt};
    }
    if (syncPending) {
        return PlanSync(schedule, timing, left, nowMs);
    }
    if (terms.askingSinceMs && nowMs < *terms.askingSinceMs + timing.followMs) {
        return TFollow{*terms.askingSinceMs, *terms.askingSinceMs + timing.followMs};
    }
    if (left.hostBusy) {
        return TWait{TWaitFor::QueryLeftRunning, std::nullopt};
    }
    const std::int64_t floorEndMs = FloorEndMs(schedule, timing);
    if (nowMs < terms.nextDueMs && terms.nextDueMs >= floorEndMs) {
        return TWait{TWaitFor::DueTime, terms.nextDueMs};
    }
    if (nowMs < floorEndMs) {
        return TWait{TWaitFor::Floor, floorEndMs};
    }
    return TAsk{TQueryKind::Refresh};
}

void TakeFound(TZoneTerms& terms, const TInternetClockTiming& timing, TFound found,
               std::int64_t nowMs, std::int64_t jitterMs) {
    switch (found) {
    case TFound::Usable:
        terms.latest = TLastResult::Usable;
        terms.backOffMs = timing.firstBackOffMs;
        terms.nextDueMs = nowMs + terms.regularSpacingMs + jitterMs;
        return;
    case TFound::RateKiss:
        terms.latest = TLastResult::RateLimited;
        // Past the carry-forward limit a held reply could no longer be shown.
        terms.regularSpacingMs = std::min(terms.regularSpacingMs * 2, timing.carryForwardLimitMs);
        terms.nextDueMs = nowMs + terms.regularSpacingMs + jitterMs;
        return;
    case TFound::RefusingKiss:
        terms.latest = TLastResult::Refused;
        return;
    case TFound::Failure:
        break;
    }
    terms.latest = TLastResult::Failed;
    terms.nextDueMs = nowMs + terms.backOffMs;
    terms.backOffMs =
        std::min(terms.backOffMs * 2, std::max(terms.regularSpacingMs, timing.firstBackOffMs));
}

void Adopt(TSchedule& schedule, const TClockRecord& record, const TInternetClockTiming& timing,
           const std::vector<std::int64_t>& ignoredStarts, std::int64_t nowMs) {
    const std::optional<std::int64_t> recorded = record.LastRequestOf(schedule.floor);
    if (recorded &&
        std::find(ignoredStarts.begin(), ignoredStarts.end(), *recorded) == ignoredStarts.end() &&
        (!schedule.lastRequestEndMs || *recorded > *schedule.lastRequestEndMs)) {
        schedule.lastRequestEndMs = recorded;
    }
    const TZoneTerms* stored = record.Find(schedule.host);
    if (!stored || stored->changedMs <= schedule.terms.changedMs) {
        return;
    }
    TZoneTerms& terms = schedule.terms;
    terms = *stored;
    // Held to what this clock's own timing could have come to.
    const std::int64_t maxSpacingMs = std::max(timing.regularSpacingMs, timing.carryForwardLimitMs);
    terms.regularSpacingMs =
        std::clamp(terms.regularSpacingMs, timing.regularSpacingMs, maxSpacingMs);
    terms.backOffMs = std::clamp(terms.backOffMs, timing.firstBackOffMs,
                                 std::max(terms.regularSpacingMs, timing.firstBackOffMs));
    terms.nextDueMs =
        std::min(terms.nextDueMs, nowMs + terms.regularSpacingMs + timing.maxJitterMs);
}

void Merge(TClockRecord& record, const TSchedule& schedule, const TZoneTerms* terms,
           std::optional<std::int64_t> recordedMs) {
    if (schedule.lastRequestEndMs) {
        record.NoteLastRequest(schedule.floor, *schedule.lastRequestEndMs);
    }
    const TZoneTerms* stored = record.Find(schedule.host);
    if (terms && (!stored || stored->changedMs <= terms->changedMs)) {
        record.Put(schedule.host, *terms);
    } else if (stored && recordedMs && stored->askingSinceMs == recordedMs) {
        TZoneTerms ended = *stored;
        ended.askingSinceMs.reset();
        record.Put(schedule.host, ended);
    }
}

TCheckDecision DecideUnderLock(const TCheckInput& input, const std::optional<TClockRecord>& record,
                               const TInternetClockTiming& timing, std::int64_t nowMs) {
    TCheckDecision decision{input.schedule, TWait{}, std::nullopt, std::nullopt};
    TSchedule& schedule = decision.schedule;
    if (record) {
        Adopt(schedule, *record, timing, input.ignoredStarts, nowMs);
    }
    // Terms the switch-on could have known are taken as it takes them; what
    // came after (a refusal, say) is the server's answer.
    if (input.switchedOnMs && schedule.terms.changedMs <= *input.switchedOnMs) {
        TakeAsSwitchedOn(schedule, timing, nowMs);
    }
    decision.plan = PlanNow(schedule, timing, input.syncPending, input.left, nowMs);
    if (!std::holds_alternative<TAsk>(decision.plan)) {
        return decision;
    }
    // Others count the floor from this start, follow it for its reply, and
    // wait at least a back-off for its end, should it never come.
    TZoneTerms& terms = schedule.terms;
    terms.changedMs = nowMs;
    TZoneTerms started = terms;
    started.askingSinceMs = nowMs;
    started.nextDueMs = std::max(started.nextDueMs, nowMs + started.backOffMs);
    TClockRecord written = record.value_or(TClockRecord{});
    written.NoteLastRequest(schedule.floor, nowMs);
    Merge(written, schedule, &started, std::nullopt);
    decision.record = std::move(written);
    decision.recordedMs = nowMs;
    return decision;
}

} // namespace quorvel
