#include "sntp/InternetClock.h"

#include <algorithm>
#include <memory>
#include <random>
#include <utility>
#include <variant>

namespace quorvel {
namespace {

double MsToDays(std::int64_t ms) {
    return static_cast<double>(ms) / static_cast<double>(kMsPerDay);
}

} // namespace

std::function<std::int64_t(std::int64_t)> RandomJitterSource() {
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    return [engine](std::int64_t maxMs) {
        return std::uniform_int_distribution<std::int64_t>(0, std::max<std::int64_t>(maxMs, 0))(
            *engine);
    };
}

TInternetClock::TInternetClock(IQueryWorker& worker, TInternetClockSources sources,
                               TInternetClockTiming timing)
    : worker_(worker), sources_(std::move(sources)), timing_(timing) {
    terms_.regularSpacingMs = timing_.regularSpacingMs;
    terms_.backOffMs = timing_.firstBackOffMs;
}

std::optional<TInternetClock::TAbandoned> TInternetClock::Abandon() const {
    if (const auto* asking = std::get_if<TAsking>(&phase_)) {
        return TAbandoned{asking->ticket, asking->kind};
    }
    if (const auto* off = std::get_if<TOff>(&phase_)) {
        return off->abandoned;
    }
    if (const auto* idle = std::get_if<TIdle>(&phase_)) {
        return idle->abandoned;
    }
    return std::nullopt;
}

bool TInternetClock::QueryRunning() const {
    return Abandon().has_value();
}

void TInternetClock::SwitchOn(int zone, const std::string& host) {
    const bool sameZone = zone_ == zone && host_ == host;
    const bool on = !std::holds_alternative<TOff>(phase_);
    if (on && sameZone) {
        return;
    }
    phase_ = TIdle{Abandon()};
    const std::int64_t nowMs = sources_.monotonicMs();
    if (!sameZone) {
        zone_ = zone;
        host_ = host;
        terms_ = TZoneTerms{};
        terms_.regularSpacingMs = timing_.regularSpacingMs;
        terms_.backOffMs = timing_.firstBackOffMs;
        terms_.nextDueMs = nowMs;
    }
    // What an earlier run or another window learnt of the host counts as our own.
    if (const std::optional<TClockRecord> record = ReadRecord(nowMs)) {
        Adopt(*record, nowMs);
    }
    // Switching on again is asking the server anew whether it refuses.
    terms_.refused = false;
    // Within the spacing of a usable reply there is nothing new to ask; and a
    // server that asked us to slow down is not asked sooner for a click.
    if (nowMs < terms_.nextDueMs && (terms_.latest == TLastResult::Usable || terms_.rateLimited)) {
        return;
    }
    terms_.nextDueMs = nowMs;
    terms_.backOffMs = timing_.firstBackOffMs;
    if (terms_.latest == TLastResult::Failed) {
        // A failure of an earlier session is not this one's answer.
        terms_.latest = TLastResult::None;
    }
}

void TInternetClock::SwitchOff() {
    if (!std::holds_alternative<TOff>(phase_)) {
        phase_ = TOff{Abandon()};
    }
}

void TInternetClock::Refresh() {
    TryStart();
}

void TInternetClock::SyncClicked() {
    if (auto* idle = std::get_if<TIdle>(&phase_)) {
        idle->syncPending = true;
    } else if (auto* asking = std::get_if<TAsking>(&phase_)) {
        asking->syncPending = true;
    } else {
        return;
    }
    TryStart();
}

bool TInternetClock::FloorPassed(std::int64_t nowMs) const {
    return !lastRequestEndMs_ || nowMs - *lastRequestEndMs_ >= timing_.requestFloorMs;
}

std::optional<TInternetClock::TPlan> TInternetClock::Due(const TIdle& idle,
                                                         std::int64_t nowMs) const {
    if (idle.abandoned) {
        return std::nullopt;
    }
    if (idle.syncPending) {
        const std::optional<THeldReply>& reply = terms_.reply;
        if (reply && nowMs - reply->receivedMs < timing_.syncReuseMs) {
            // The held reply's time carried to now, against the clock as it
            // reads now: a setting since the reply is not applied twice.
            return TPlan{TQueryKind::SetClock, reply->clockValue +
                                                   MsToDays(nowMs - reply->receivedMs) -
                                                   sources_.localNow()};
        }
        if (FloorPassed(nowMs)) {
            return TPlan{TQueryKind::Sync};
        }
        return std::nullopt;
    }
    if (nowMs >= terms_.nextDueMs && FloorPassed(nowMs)) {
        return TPlan{TQueryKind::Refresh};
    }
    return std::nullopt;
}

void TInternetClock::TryStart() {
    const auto* idle = std::get_if<TIdle>(&phase_);
    if (!idle) {
        return;
    }
    const std::int64_t nowMs = sources_.monotonicMs();
    const std::optional<TPlan> plan = Due(*idle, nowMs);
    if (!plan) {
        return;
    }
    if (!sources_.stateFile || plan->kind == TQueryKind::SetClock) {
        StartOrder(plan->kind, plan->offsetDays);
        return;
    }
    // Another window, or this user's program run again, may have asked
    // since: its later terms decide, and the start is recorded under the
    // same lock, so that of two windows only one asks.
    sources_.stateFile->Locked([&] {
        std::optional<TClockRecord> record = ReadRecord(nowMs);
        if (record) {
            Adopt(*record, nowMs);
        }
        if (terms_.refused) {
            phase_ = TRefused{};
            return;
        }
        const std::optional<TPlan> stillDue = Due(*idle, nowMs);
        if (!stillDue) {
            return;
        }
        StartOrder(stillDue->kind, stillDue->offsetDays);
        if (stillDue->kind == TQueryKind::SetClock) {
            return;
        }
        // Others count the floor from this start, and wait at least a
        // back-off for its end, should it never come.
        terms_.changedMs = nowMs;
        TZoneTerms started = terms_;
        started.nextDueMs = std::max(started.nextDueMs, nowMs + started.backOffMs);
        TClockRecord base = record.value_or(TClockRecord{});
        base.lastRequestMs = std::max(base.lastRequestMs.value_or(nowMs), nowMs);
        Store(std::move(base), &started, nowMs);
    });
}

std::optional<TClockRecord> TInternetClock::ReadRecord(std::int64_t nowMs) const {
    if (!sources_.stateFile) {
        return std::nullopt;
    }
    const std::optional<std::string> text = sources_.stateFile->Read();
    if (!text) {
        return std::nullopt;
    }
    std::optional<TClockRecord> record = DecodeClockRecord(*text);
    if (!record || !WrittenThisBoot(*record, sources_.bootTimeMs(), nowMs)) {
        return std::nullopt;
    }
    return record;
}

void TInternetClock::Adopt(const TClockRecord& record, std::int64_t nowMs) {
    if (record.lastRequestMs &&
        (!lastRequestEndMs_ || *record.lastRequestMs > *lastRequestEndMs_)) {
        lastRequestEndMs_ = record.lastRequestMs;
    }
    const TZoneTerms* stored = record.Find(host_);
    if (!stored || stored->changedMs <= terms_.changedMs) {
        return;
    }
    terms_ = *stored;
    // Held to what this clock's own timing could have come to.
    const std::int64_t maxSpacingMs =
        std::max(timing_.regularSpacingMs, timing_.carryForwardLimitMs);
    terms_.regularSpacingMs =
        std::clamp(terms_.regularSpacingMs, timing_.regularSpacingMs, maxSpacingMs);
    terms_.backOffMs = std::clamp(terms_.backOffMs, timing_.firstBackOffMs,
                                  std::max(terms_.regularSpacingMs, timing_.firstBackOffMs));
    terms_.nextDueMs =
        std::min(terms_.nextDueMs, nowMs + terms_.regularSpacingMs + timing_.maxJitterMs);
}

void TInternetClock::Store(TClockRecord record, const TZoneTerms* terms, std::int64_t nowMs) {
    record.bootTimeMs = sources_.bootTimeMs();
    record.writtenMs = nowMs;
    if (lastRequestEndMs_ &&
        (!record.lastRequestMs || *lastRequestEndMs_ > *record.lastRequestMs)) {
        record.lastRequestMs = lastRequestEndMs_;
    }
    if (terms) {
        record.Put(host_, *terms);
    }
    // A write that fails loses only what other windows and later runs would
    // have known; this clock goes on from its memory.
    sources_.stateFile->Write(EncodeClockRecord(record));
}

void TInternetClock::StoreUnderLock(bool withTerms, std::int64_t nowMs) {
    if (!sources_.stateFile) {
        return;
    }
    sources_.stateFile->Locked([&] {
        TClockRecord record = ReadRecord(nowMs).value_or(TClockRecord{});
        Store(std::move(record), withTerms ? &terms_ : nullptr, nowMs);
    });
}

void TInternetClock::StartOrder(TQueryKind kind, double offsetDays) {
    const TQueryTicket ticket = lastTicket_ + 1;
    const TDateTime askedAt = sources_.localNow();
    // Nothing changes before the worker has the order: when it cannot start
    // one, the error goes to the caller and the next refresh tries again.
    worker_.Start(ticket, TQueryOrder{kind, host_, offsetDays});
    lastTicket_ = ticket;
    // A sync is served by the order itself: no refresh starts while one is pending.
    phase_ = TAsking{ticket, kind, askedAt, false};
}

std::optional<TInternetClock::TAsking> TInternetClock::TakeEnded(TQueryTicket ticket) {
    if (const auto* asking = std::get_if<TAsking>(&phase_); asking && asking->ticket == ticket) {
        const TAsking ended = *asking;
        phase_ = TIdle{std::nullopt, ended.syncPending};
        return ended;
    }
    return std::nullopt;
}

TQueryNews TInternetClock::QueryEnded(TQueryTicket ticket, TQueryOutcome outcome) {
    const std::int64_t nowMs = sources_.monotonicMs();
    const std::optional<TAbandoned> running = Abandon();
    if (!running || running->ticket != ticket) {
        return {};
    }
    if (running->kind != TQueryKind::SetClock) {
        lastRequestEndMs_ = nowMs;
    }
    TQueryNews news;
    if (const std::optional<TAsking> ended = TakeEnded(ticket)) {
        if (ended->kind != TQueryKind::SetClock) {
            Take(*ended, outcome, nowMs);
            terms_.changedMs = nowMs;
            StoreUnderLock(true, nowMs);
            news.summaryChanged = true;
        }
        news.error = std::move(outcome.error);
    } else {
        if (auto* off = std::get_if<TOff>(&phase_)) {
            off->abandoned.reset();
        } else if (auto* idle = std::get_if<TIdle>(&phase_)) {
            idle->abandoned.reset();
        }
        // Its reply no longer counts, but its request does.
        if (running->kind != TQueryKind::SetClock) {
            StoreUnderLock(false, nowMs);
        }
    }
    // A sync clicked while this ran, or a session that waited for an abandoned query.
    TryStart();
    return news;
}

void TInternetClock::Take(const TAsking& ended, const TQueryOutcome& outcome, std::int64_t nowMs) {
    TQuerySummary summary;
    summary.host = host_;
    summary.server = outcome.server;
    summary.askedAt = ended.askedAt;
    summary.stratum = outcome.stratum;
    summary.unusable = outcome.unusable;
    summary.kiss = DecodeKiss(outcome.kissCode);
    summary.roundTripDays = outcome.roundTripDays;
    summary.offsetDays = outcome.offsetDays;
    summary.rootDelayDays = outcome.rootDelayDays;
    summary.rootDispersionDays = outcome.rootDispersionDays;
    if (outcome.error) {
        summary.result = TQueryResult::Error;
        summary.error = *outcome.error;
        BackOff(nowMs);
    } else if (outcome.usable) {
        summary.result = TQueryResult::Usable;
        // Carried from the reply's arrival, not from now: the window may have
        // been busy when it came. Never from later than now, whatever the
        // worker read.
        const std::int64_t arrivedMs = std::min(outcome.arrivedMs.value_or(nowMs), nowMs);
        terms_.reply = THeldReply{outcome.serverTime, outcome.clockValue, arrivedMs};
        terms_.latest = TLastResult::Usable;
        terms_.rateLimited = false;
        terms_.backOffMs = timing_.firstBackOffMs;
        terms_.nextDueMs = nowMs + terms_.regularSpacingMs + Jitter();
    } else if (outcome.answered && summary.kiss.code != TKissCode::None) {
        summary.result = TQueryResult::Kiss;
        if (summary.kiss.code == TKissCode::Rate) {
            terms_.latest = TLastResult::Failed;
            terms_.rateLimited = true;
            // Past the carry-forward limit a held reply could no longer be shown.
            terms_.regularSpacingMs =
                std::min(terms_.regularSpacingMs * 2, timing_.carryForwardLimitMs);
            terms_.nextDueMs = nowMs + terms_.regularSpacingMs + Jitter();
        } else if (Refuses(summary.kiss.code)) {
            terms_.latest = TLastResult::Failed;
            terms_.rateLimited = false;
            terms_.refused = true;
            phase_ = TRefused{};
        } else {
            BackOff(nowMs);
        }
    } else {
        summary.result = outcome.answered ? TQueryResult::Unusable : TQueryResult::NoReply;
        BackOff(nowMs);
    }
    if (!std::holds_alternative<TRefused>(phase_)) {
        summary.nextAt = sources_.localNow() + MsToDays(terms_.nextDueMs - nowMs);
    }
    summary_ = std::move(summary);
}

void TInternetClock::BackOff(std::int64_t nowMs) {
    terms_.latest = TLastResult::Failed;
    terms_.rateLimited = false;
    terms_.nextDueMs = nowMs + terms_.backOffMs;
    terms_.backOffMs =
        std::min(terms_.backOffMs * 2, std::max(terms_.regularSpacingMs, timing_.firstBackOffMs));
}

std::int64_t TInternetClock::Jitter() const {
    return std::clamp<std::int64_t>(sources_.jitterMs(timing_.maxJitterMs), 0, timing_.maxJitterMs);
}

std::optional<TDateTime> TInternetClock::Shown() const {
    if (std::holds_alternative<TOff>(phase_)) {
        return std::nullopt;
    }
    if (terms_.reply) {
        const std::int64_t ageMs = sources_.monotonicMs() - terms_.reply->receivedMs;
        if (terms_.latest == TLastResult::Usable || ageMs < timing_.carryForwardLimitMs) {
            return terms_.reply->serverTime + MsToDays(ageMs);
        }
    }
    if (terms_.latest == TLastResult::Failed) {
        return 0.0;
    }
    return std::nullopt;
}

TInternetClockState TInternetClock::State() const {
    if (std::holds_alternative<TOff>(phase_)) {
        return TInternetClockState::Off;
    }
    if (std::holds_alternative<TRefused>(phase_)) {
        return TInternetClockState::Failed;
    }
    switch (terms_.latest) {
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
