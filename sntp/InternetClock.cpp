#include "sntp/InternetClock.h"

#include <algorithm>
#include <memory>
#include <random>
#include <utility>
#include <variant>

namespace quorvel {

std::function<std::int64_t(std::int64_t)> RandomJitterSource() {
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    return [engine](std::int64_t maxMs) {
        return std::uniform_int_distribution<std::int64_t>(0, std::max<std::int64_t>(maxMs, 0))(
            *engine);
    };
}

namespace {

using TSchedule = TInternetClock::TSchedule;
using TPlan = TInternetClock::TPlan;
using TPlanKind = TInternetClock::TPlanKind;

bool FloorPassed(const TSchedule& schedule, const TInternetClockTiming& timing,
                 std::int64_t nowMs) {
    return !schedule.lastRequestEndMs ||
           nowMs - *schedule.lastRequestEndMs >= timing.requestFloorMs;
}

// Another window's request to the host is under way, and its reply may yet
// be stored.
bool Following(const TSchedule& schedule, const TInternetClockTiming& timing, std::int64_t nowMs) {
    const std::optional<std::int64_t>& since = schedule.terms.askingSinceMs;
    return since && nowMs < *since + timing.followMs;
}

// What is still on the worker of orders no longer wanted.
struct TLeftRunning {
    // A request to the host: the next one to it waits for its end and the floor.
    bool hostBusy = false;
    // A setting of the clock: another one would move the clock twice.
    bool settingClock = false;
};

// The order due now, if any, for a clock idle with nothing wanted on the worker.
std::optional<TPlan> PlanNow(const TSchedule& schedule, const TInternetClockTiming& timing,
                             bool syncPending, TLeftRunning left, std::int64_t nowMs) {
    if (syncPending) {
        if (left.settingClock) {
            return std::nullopt;
        }
        const std::optional<THeldReply>& reply = schedule.ownReply;
        if (reply && nowMs - reply->receivedMs < timing.syncReuseMs) {
            return TPlan{TPlanKind::SetClock,
                         reply->serverTime + MsToDays(nowMs - reply->receivedMs)};
        }
        if (left.hostBusy) {
            return std::nullopt;
        }
        if (FloorPassed(schedule, timing, nowMs)) {
            return TPlan{TPlanKind::Sync};
        }
        return std::nullopt;
    }
    if (Following(schedule, timing, nowMs)) {
        return TPlan{TPlanKind::Follow};
    }
    if (!left.hostBusy && nowMs >= schedule.terms.nextDueMs &&
        FloorPassed(schedule, timing, nowMs)) {
        return TPlan{TPlanKind::Refresh};
    }
    return std::nullopt;
}

TZoneTerms FirstTerms(const TInternetClockTiming& timing, std::int64_t nowMs) {
    TZoneTerms terms;
    terms.regularSpacingMs = timing.regularSpacingMs;
    terms.backOffMs = timing.firstBackOffMs;
    terms.nextDueMs = nowMs;
    return terms;
}

// What switching on makes of the terms known, the file's or the memory's.
void TakeAsSwitchedOn(TSchedule& schedule, const TInternetClockTiming& timing, std::int64_t nowMs) {
    TZoneTerms& terms = schedule.terms;
    // Switching on again is asking the server anew whether it refuses.
    terms.refused = false;
    // Within the spacing of a usable reply there is nothing new to ask; and a
    // server that asked us to slow down is not asked sooner for a click.
    if (nowMs < terms.nextDueMs && (terms.latest == TLastResult::Usable || terms.rateLimited)) {
        return;
    }
    terms.nextDueMs = nowMs;
    terms.backOffMs = timing.firstBackOffMs;
    if (terms.latest == TLastResult::Failed) {
        // A failure of an earlier session is not this one's answer.
        terms.latest = TLastResult::None;
    }
}

// What the file holds for this clock.
struct TRecordRead {
    // The record, when there is one of this boot.
    std::optional<TClockRecord> record;
    // Why the file is left as it is: a newer program's record, say.
    std::optional<std::string> leftAlone;
};

TRecordRead ReadRecord(IStateFile& file, const TBootMark& boot, std::int64_t nowMs,
                       TDateTime earliestReply) {
    const TSystemResult<std::string> text = file.Read();
    if (!text.Ok()) {
        return {};
    }
    if (ClockRecordVersion(text.Value()).value_or(0) > kClockRecordVersion) {
        return {std::nullopt, "the state file holds a record of a newer version of the program; "
                              "it is left as it is"};
    }
    std::optional<TClockRecord> record = DecodeClockRecord(text.Value(), earliestReply);
    if (!record || !WrittenThisBoot(*record, boot, nowMs)) {
        return {};
    }
    return {std::move(record), std::nullopt};
}

// Another window's (or an earlier run's) later terms for the host, and its later floor.
// The start of a request this clock abandoned for another host, while it
// runs, holds nothing back: ignoredStarts.
void Adopt(TSchedule& schedule, const TClockRecord& record, const TInternetClockTiming& timing,
           const std::vector<std::int64_t>& ignoredStarts, std::int64_t nowMs) {
    if (record.lastRequestMs &&
        std::find(ignoredStarts.begin(), ignoredStarts.end(), *record.lastRequestMs) ==
            ignoredStarts.end() &&
        (!schedule.lastRequestEndMs || *record.lastRequestMs > *schedule.lastRequestEndMs)) {
        schedule.lastRequestEndMs = record.lastRequestMs;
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

// The record as this clock leaves it: its floor, its terms for the host
// unless the record holds later ones, and no mark of the request it
// recorded at recordedMs.
void Merge(TClockRecord& record, const TSchedule& schedule, const TZoneTerms* terms,
           std::optional<std::int64_t> recordedMs) {
    if (schedule.lastRequestEndMs &&
        (!record.lastRequestMs || *schedule.lastRequestEndMs > *record.lastRequestMs)) {
        record.lastRequestMs = schedule.lastRequestEndMs;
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

// A write that fails loses only what other windows and later runs would
// have known; this clock goes on from its memory, and says why.
std::optional<std::string> WriteRecord(IStateFile& file, TClockRecord record, const TBootMark& boot,
                                       std::int64_t nowMs) {
    record.boot = boot;
    record.writtenMs = nowMs;
    const TSystemResult<void> written = file.Write(EncodeClockRecord(record));
    if (!written.Ok()) {
        return written.Error().text;
    }
    return std::nullopt;
}

// What asking for the lock came to, as a check takes it.
void TakeLockOutcome(const TStateLockOutcome& locked, TInternetClock::TCheck& check) {
    if (locked.Ok()) {
        if (locked.Value().whyNotStateFolder && !check.fileNotUsed) {
            check.fileNotUsed = locked.Value().whyNotStateFolder;
        }
        return;
    }
    if (locked.Error().reason == TStateLockFailure::TReason::HeldElsewhere) {
        check.lockBusy = true;
        return;
    }
    check.noPlace = true;
    check.fileNotUsed = locked.Error().words;
}

TQueryKind OrderKind(TPlanKind kind) {
    switch (kind) {
    case TPlanKind::Sync:
        return TQueryKind::Sync;
    case TPlanKind::SetClock:
        return TQueryKind::SetClock;
    case TPlanKind::Refresh:
    case TPlanKind::Follow:
        break;
    }
    return TQueryKind::Refresh;
}

} // namespace

TInternetClock::TInternetClock(IQueryWorker& worker, TInternetClockSources sources,
                               TInternetClockTiming timing)
    : worker_(worker), sources_(std::move(sources)), timing_(timing) {
    schedule_.terms = FirstTerms(timing_, 0);
}

TInternetClock::TStep* TInternetClock::Step() {
    auto* on = std::get_if<TOn>(&phase_);
    return on ? &on->step : nullptr;
}

const TInternetClock::TStep* TInternetClock::Step() const {
    const auto* on = std::get_if<TOn>(&phase_);
    return on ? &on->step : nullptr;
}

bool TInternetClock::Refused() const {
    return std::holds_alternative<TOn>(phase_) && schedule_.terms.refused;
}

TInternetClock::TAbandoned TInternetClock::Kept(const TAsking& asking) const {
    return TAbandoned{asking.ticket,     asking.kind,       schedule_.host,
                      asking.recordedMs, asking.offsetDays, asking.authenticated};
}

std::optional<TInternetClock::TAbandoned> TInternetClock::Wanted() const {
    if (const auto* asking = std::get_if<TAsking>(Step())) {
        return Kept(*asking);
    }
    return std::nullopt;
}

void TInternetClock::Abandon() {
    if (std::optional<TAbandoned> wanted = Wanted()) {
        abandoned_.push_back(std::move(*wanted));
    }
}

bool TInternetClock::HostBusy() const {
    return std::any_of(abandoned_.begin(), abandoned_.end(), [&](const TAbandoned& order) {
        return order.kind != TQueryKind::SetClock && order.host == schedule_.host;
    });
}

bool TInternetClock::SettingClock() const {
    const std::optional<TAbandoned> wanted = Wanted();
    return (wanted && wanted->kind != TQueryKind::Refresh) ||
           std::any_of(abandoned_.begin(), abandoned_.end(),
                       [](const TAbandoned& order) { return order.kind != TQueryKind::Refresh; });
}

bool TInternetClock::QueryRunning() const {
    return Wanted() || !abandoned_.empty() || std::get_if<TChecking>(Step());
}

void TInternetClock::SwitchOn(int zone, const std::string& host) {
    const bool sameZone = zone_ == zone && schedule_.host == host;
    const bool on = std::holds_alternative<TOn>(phase_);
    if (on && sameZone) {
        return;
    }
    // A check still with the keeper is dropped with its phase: its answer
    // finds another ticket.
    Abandon();
    phase_ = TOn{TIdle{}};
    const std::int64_t nowMs = sources_.monotonicMs();
    if (!sameZone) {
        zone_ = zone;
        schedule_.host = host;
        schedule_.terms = FirstTerms(timing_, nowMs);
        schedule_.ownReply.reset();
        summary_.reset();
    }
    TakeAsSwitchedOn(schedule_, timing_, nowMs);
    // What an earlier run or another window learnt of the host counts as our
    // own: the first check reads it, off this thread.
    switchedOnMs_ = nowMs;
}

void TInternetClock::SwitchOff() {
    if (std::holds_alternative<TOn>(phase_)) {
        Abandon();
        phase_ = TOff{};
    }
}

void TInternetClock::Refresh() {
    TryStart();
}

std::optional<TSyncReport> TInternetClock::SyncClicked() {
    auto* on = std::get_if<TOn>(&phase_);
    if (!on) {
        return std::nullopt;
    }
    if (Refused()) {
        // The server will not be asked, so there is nothing to set from.
        return TSyncReport{};
    }
    // A click while a sync runs (its prompt open, perhaps) is that sync:
    // a second setting after it would ask the user again for nothing.
    const auto* asking = std::get_if<TAsking>(&on->step);
    if (!asking || asking->kind == TQueryKind::Refresh) {
        on->syncPending = true;
    }
    TryStart();
    return std::nullopt;
}

void TInternetClock::TryStart() {
    const auto* on = std::get_if<TOn>(&phase_);
    if (!on || !std::holds_alternative<TIdle>(on->step) || Refused()) {
        return;
    }
    const std::int64_t nowMs = sources_.monotonicMs();
    const std::optional<TPlan> plan = PlanNow(schedule_, timing_, on->syncPending,
                                              TLeftRunning{HostBusy(), SettingClock()}, nowMs);
    if (!plan) {
        return;
    }
    if (plan->kind == TPlanKind::SetClock) {
        // The held reply's time carried to now, against the clock as it
        // reads now: a setting since the reply is not applied twice.
        StartOrder(TQueryKind::SetClock, plan->clockValue - sources_.localNow(), std::nullopt,
                   summary_ && summary_->reply.authenticatedBy.has_value());
        return;
    }
    if (UsesStateFile()) {
        Check(on->syncPending);
        return;
    }
    // Another window's request is followed only through the file.
    if (plan->kind != TPlanKind::Follow) {
        StartOrder(OrderKind(plan->kind));
    }
}

void TInternetClock::Check(bool syncPending) {
    const TQueryTicket ticket = ++lastTicket_;
    const std::optional<std::int64_t> switchedOnMs = std::exchange(switchedOnMs_, std::nullopt);
    *Step() = TChecking{ticket};
    std::vector<std::int64_t> otherHostsStarts;
    for (const TAbandoned& order : abandoned_) {
        if (order.recordedMs && order.host != schedule_.host) {
            otherHostsStarts.push_back(*order.recordedMs);
        }
    }
    // Another window, or this user's program run again, may have asked
    // since: its later terms decide, and the start is recorded under the
    // same lock, so that of two windows only one asks. Every time decided
    // by is read once the lock is had.
    sources_.stateKeeper->Keep(
        [schedule = schedule_, timing = timing_, syncPending,
         left = TLeftRunning{HostBusy(), SettingClock()},
         otherHostsStarts = std::move(otherHostsStarts), switchedOnMs, boot = sources_.boot(),
         ticket, alive = std::weak_ptr<char>(alive_),
         self = this](IStateFile& file, const std::function<std::int64_t()>& clockMs) {
            TCheck check;
            check.schedule = schedule;
            const TStateLockOutcome locked = file.Locked([&] {
                const std::int64_t nowMs = clockMs();
                TRecordRead read = ReadRecord(file, boot, nowMs, timing.earliestReplyTime);
                const std::optional<TClockRecord>& record = read.record;
                if (read.leftAlone) {
                    check.fileNotUsed = read.leftAlone;
                    check.leftAlone = true;
                }
                if (record) {
                    Adopt(check.schedule, *record, timing, otherHostsStarts, nowMs);
                }
                // Terms the switch-on could have known are taken as it takes
                // them; what came after (a refusal, say) is the server's answer.
                if (switchedOnMs && check.schedule.terms.changedMs <= *switchedOnMs) {
                    TakeAsSwitchedOn(check.schedule, timing, nowMs);
                }
                if (check.schedule.terms.refused) {
                    return;
                }
                check.plan = PlanNow(check.schedule, timing, syncPending, left, nowMs);
                if (!check.plan || check.plan->kind == TPlanKind::Follow ||
                    check.plan->kind == TPlanKind::SetClock || check.leftAlone) {
                    return;
                }
                // Others count the floor from this start, follow it for its
                // reply, and wait at least a back-off for its end, should it
                // never come.
                TZoneTerms& terms = check.schedule.terms;
                terms.changedMs = nowMs;
                TZoneTerms started = terms;
                started.askingSinceMs = nowMs;
                started.nextDueMs = std::max(started.nextDueMs, nowMs + started.backOffMs);
                TClockRecord base = record.value_or(TClockRecord{});
                base.lastRequestMs = std::max(base.lastRequestMs.value_or(nowMs), nowMs);
                Merge(base, check.schedule, &started, std::nullopt);
                if (std::optional<std::string> unwritten =
                        WriteRecord(file, std::move(base), boot, nowMs)) {
                    check.fileNotUsed = unwritten;
                    return;
                }
                check.recordedMs = nowMs;
            });
            TakeLockOutcome(locked, check);
            return [alive, self, ticket, check = std::move(check)] {
                if (alive.lock()) {
                    self->Checked(ticket, check);
                }
            };
        });
}

void TInternetClock::Checked(TQueryTicket ticket, const TCheck& check) {
    const auto* checking = std::get_if<TChecking>(Step());
    if (!checking || checking->ticket != ticket) {
        return;
    }
    *Step() = TIdle{};
    if (check.fileNotUsed) {
        // Said once, in the hint.
        stateFileNotUsed_ = check.fileNotUsed;
    }
    if (check.noPlace || check.leftAlone) {
        // From now on the clock goes by its memory.
        stateFileGivenUp_ = true;
    }
    if (check.noPlace) {
        // Nothing was decided under a lock: the clock decides from its memory.
        TryStart();
        return;
    }
    if (check.lockBusy) {
        // Another process held the lock for the whole wait: this request is
        // given up on, and the next refresh tries again.
        return;
    }
    const std::optional<std::int64_t> floorMs = schedule_.lastRequestEndMs;
    schedule_.terms = check.schedule.terms;
    schedule_.lastRequestEndMs = check.schedule.lastRequestEndMs;
    if (floorMs && (!schedule_.lastRequestEndMs || *floorMs > *schedule_.lastRequestEndMs)) {
        schedule_.lastRequestEndMs = floorMs;
    }
    if (!check.plan || check.plan->kind == TPlanKind::Follow) {
        return;
    }
    if (check.plan->kind == TPlanKind::SetClock) {
        // Needs no file: set from here, against the clock as it reads now.
        TryStart();
        return;
    }
    StartOrder(OrderKind(check.plan->kind), 0, check.recordedMs);
}

void TInternetClock::Store(bool withTerms, std::optional<std::int64_t> recordedMs,
                           const std::string& host) {
    if (!UsesStateFile()) {
        return;
    }
    std::optional<TZoneTerms> terms;
    if (withTerms) {
        terms = schedule_.terms;
    }
    TSchedule schedule = schedule_;
    schedule.host = host;
    sources_.stateKeeper->Keep([schedule = std::move(schedule), terms, recordedMs,
                                boot = sources_.boot(), earliestReply = timing_.earliestReplyTime](
                                   IStateFile& file, const std::function<std::int64_t()>& clockMs) {
        // A lock not had in time costs what other windows would have
        // learnt; the next start records the floor again.
        file.Locked([&] {
            const std::int64_t nowMs = clockMs();
            TRecordRead read = ReadRecord(file, boot, nowMs, earliestReply);
            if (read.leftAlone) {
                return;
            }
            TClockRecord record = std::move(read.record).value_or(TClockRecord{});
            Merge(record, schedule, terms ? &*terms : nullptr, recordedMs);
            WriteRecord(file, std::move(record), boot, nowMs);
        });
        return IStateKeeper::TThen{};
    });
}

void TInternetClock::StartOrder(TQueryKind kind, double offsetDays,
                                std::optional<std::int64_t> recordedMs, bool authenticated) {
    const TQueryTicket ticket = ++lastTicket_;
    const TDateTime askedAt = sources_.localNow();
    // Nothing changes before the worker has the order: when it cannot start
    // one, the error goes to the caller and the next refresh tries again.
    worker_.Start(ticket, TQueryOrder{kind, schedule_.host, offsetDays});
    // A sync is served by the order itself: no refresh starts while one is pending.
    auto& on = std::get<TOn>(phase_);
    on.step = TAsking{ticket, kind, askedAt, recordedMs, offsetDays, authenticated};
    on.syncPending = false;
}

std::optional<TInternetClock::TAsking> TInternetClock::TakeEnded(TQueryTicket ticket) {
    if (const auto* asking = std::get_if<TAsking>(Step()); asking && asking->ticket == ticket) {
        const TAsking ended = *asking;
        *Step() = TIdle{};
        return ended;
    }
    return std::nullopt;
}

TQueryNews TInternetClock::QueryEnded(TQueryTicket ticket, TQueryOutcome outcome) {
    const std::int64_t nowMs = sources_.monotonicMs();
    TQueryNews news;
    if (const std::optional<TAsking> ended = TakeEnded(ticket)) {
        if (ended->kind != TQueryKind::SetClock) {
            schedule_.lastRequestEndMs = nowMs;
            Take(*ended, outcome, nowMs);
            schedule_.terms.changedMs = nowMs;
            schedule_.terms.askingSinceMs.reset();
            Store(true, ended->recordedMs, schedule_.host);
            news.summaryChanged = true;
        }
        news.sync = SyncReportOf(Kept(*ended), outcome);
        news.error = std::move(outcome.error);
    } else {
        const auto left =
            std::find_if(abandoned_.begin(), abandoned_.end(),
                         [ticket](const TAbandoned& o) { return o.ticket == ticket; });
        if (left == abandoned_.end()) {
            return {};
        }
        const TAbandoned gone = *left;
        abandoned_.erase(left);
        // Its reply no longer counts, but its request does.
        if (gone.kind != TQueryKind::SetClock) {
            schedule_.lastRequestEndMs = nowMs;
            Store(false, gone.recordedMs, gone.host);
        }
        // A setting the system was asked for is not undone by switching off:
        // what it came to is told all the same.
        if (outcome.clockSet) {
            news.sync = SyncReportOf(gone, outcome);
        }
    }
    // A sync clicked while this ran, or a request that waited for an abandoned one to its host.
    TryStart();
    return news;
}

void TInternetClock::Take(const TAsking& ended, const TQueryOutcome& outcome, std::int64_t nowMs) {
    TQuerySummary summary;
    summary.host = schedule_.host;
    summary.server = outcome.server;
    summary.askedAt = ended.askedAt;
    summary.reply = outcome.reply.value_or(TNtpSample{});
    summary.kiss = DecodeKiss(summary.reply.kissCode);
    if (outcome.error) {
        summary.result = TQueryResult::Error;
        summary.error = QueryErrorText(*outcome.error);
        BackOff(nowMs);
    } else if (summary.reply.usable) {
        summary.result = TQueryResult::Usable;
        // Carried from the reply's arrival, not from now: the window may have
        // been busy when it came. Never from later than now, whatever the
        // worker read.
        const std::int64_t arrivedMs = std::min(outcome.arrivedMs.value_or(nowMs), nowMs);
        // The clock set by the reply's offset would read the server's time.
        schedule_.terms.reply = THeldReply{summary.reply.serverTime, arrivedMs};
        schedule_.ownReply = schedule_.terms.reply;
        schedule_.terms.latest = TLastResult::Usable;
        schedule_.terms.rateLimited = false;
        schedule_.terms.backOffMs = timing_.firstBackOffMs;
        schedule_.terms.nextDueMs = nowMs + schedule_.terms.regularSpacingMs + Jitter();
    } else if (outcome.reply && summary.kiss.code != TKissCode::None) {
        summary.result = TQueryResult::Kiss;
        if (summary.kiss.code == TKissCode::Rate) {
            schedule_.terms.latest = TLastResult::Failed;
            schedule_.terms.rateLimited = true;
            // Past the carry-forward limit a held reply could no longer be shown.
            schedule_.terms.regularSpacingMs =
                std::min(schedule_.terms.regularSpacingMs * 2, timing_.carryForwardLimitMs);
            schedule_.terms.nextDueMs = nowMs + schedule_.terms.regularSpacingMs + Jitter();
        } else if (Refuses(summary.kiss.code)) {
            schedule_.terms.latest = TLastResult::Failed;
            schedule_.terms.rateLimited = false;
            schedule_.terms.refused = true;
            // A sync clicked meanwhile has nothing left to set from.
            std::get<TOn>(phase_).syncPending = false;
        } else {
            BackOff(nowMs);
        }
    } else {
        summary.result = outcome.reply ? TQueryResult::Unusable : TQueryResult::NoReply;
        BackOff(nowMs);
    }
    if (!schedule_.terms.refused) {
        summary.nextAt = sources_.localNow() + MsToDays(schedule_.terms.nextDueMs - nowMs);
    }
    summary_ = std::move(summary);
}

std::optional<TSyncReport> TInternetClock::SyncReportOf(const TAbandoned& ended,
                                                        const TQueryOutcome& outcome) {
    if (ended.kind == TQueryKind::Refresh) {
        return std::nullopt;
    }
    // A setting from the reply held is from the latest query's reply.
    const bool authenticated = ended.kind == TQueryKind::SetClock
                                   ? ended.authenticated
                                   : outcome.reply && outcome.reply->authenticatedBy.has_value();
    TSyncReport report{outcome.clockSet,
                       ended.kind == TQueryKind::SetClock
                           ? ended.offsetDays
                           : outcome.reply.value_or(TNtpSample{}).offsetDays,
                       authenticated};
    if (report.outcome && report.outcome->result == TClockSetResult::Set) {
        lastSet_ = TLastClockSet{sources_.localNow(), report.offsetDays};
    }
    return report;
}

void TInternetClock::BackOff(std::int64_t nowMs) {
    schedule_.terms.latest = TLastResult::Failed;
    schedule_.terms.rateLimited = false;
    schedule_.terms.nextDueMs = nowMs + schedule_.terms.backOffMs;
    schedule_.terms.backOffMs =
        std::min(schedule_.terms.backOffMs * 2,
                 std::max(schedule_.terms.regularSpacingMs, timing_.firstBackOffMs));
}

std::int64_t TInternetClock::Jitter() const {
    return std::clamp<std::int64_t>(sources_.jitterMs(timing_.maxJitterMs), 0, timing_.maxJitterMs);
}

std::optional<TShownTime> TInternetClock::Shown() const {
    if (std::holds_alternative<TOff>(phase_)) {
        return std::nullopt;
    }
    if (schedule_.terms.reply) {
        const std::int64_t ageMs = sources_.monotonicMs() - schedule_.terms.reply->receivedMs;
        if (schedule_.terms.latest == TLastResult::Usable || ageMs < timing_.carryForwardLimitMs) {
            return TShownTime{schedule_.terms.reply->serverTime + MsToDays(ageMs)};
        }
    }
    if (schedule_.terms.latest == TLastResult::Failed) {
        return TShownTime{};
    }
    return std::nullopt;
}

std::optional<std::int64_t> TInternetClock::FollowAgainInMs() const {
    if (!std::get_if<TIdle>(Step()) || HostBusy() || Refused() || !UsesStateFile()) {
        return std::nullopt;
    }
    const std::int64_t nowMs = sources_.monotonicMs();
    if (!Following(schedule_, timing_, nowMs)) {
        return std::nullopt;
    }
    const std::int64_t endsInMs = *schedule_.terms.askingSinceMs + timing_.followMs - nowMs;
    return std::clamp<std::int64_t>(timing_.followPollMs, 1, endsInMs);
}

std::optional<THeldBack> TInternetClock::HeldBack() const {
    const TZoneTerms& terms = schedule_.terms;
    if (!std::get_if<TIdle>(Step()) || Refused() || summary_ || terms.latest == TLastResult::None) {
        return std::nullopt;
    }
    const std::int64_t nowMs = sources_.monotonicMs();
    std::int64_t dueMs = terms.nextDueMs;
    if (schedule_.lastRequestEndMs) {
        dueMs = std::max(dueMs, *schedule_.lastRequestEndMs + timing_.requestFloorMs);
    }
    if (dueMs <= nowMs) {
        return std::nullopt;
    }
    const std::optional<TShownTime> shown = Shown();
    return THeldBack{shown && shown->serverTime, sources_.localNow() + MsToDays(dueMs - nowMs)};
}

TInternetClockState TInternetClock::State() const {
    if (std::holds_alternative<TOff>(phase_)) {
        return TInternetClockState::Off;
    }
    if (Refused()) {
        return TInternetClockState::Failed;
    }
    switch (schedule_.terms.latest) {
    case TLastResult::Usable:
        return TInternetClockState::Showing;
    case TLastResult::Failed:
        return TInternetClockState::Failed;
    case TLastResult::None:
        break;
    }
    return TInternetClockState::Asking;
}

} // namespace quorvel
