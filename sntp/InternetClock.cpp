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
        terms_ = TTerms{};
        terms_.regularSpacingMs = timing_.regularSpacingMs;
        terms_.backOffMs = timing_.firstBackOffMs;
        terms_.nextDueMs = nowMs;
        return;
    }
    // Within the spacing of a usable reply there is nothing new to ask; and a
    // server that asked us to slow down is not asked sooner for a click.
    if (nowMs < terms_.nextDueMs && (terms_.latest == TLatest::Usable || terms_.rateLimited)) {
        return;
    }
    terms_.nextDueMs = nowMs;
    terms_.backOffMs = timing_.firstBackOffMs;
    if (terms_.latest == TLatest::Failed) {
        // A failure of an earlier session is not this one's answer.
        terms_.latest = TLatest::None;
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

void TInternetClock::TryStart() {
    const auto* idle = std::get_if<TIdle>(&phase_);
    if (!idle || idle->abandoned) {
        return;
    }
    const std::int64_t nowMs = sources_.monotonicMs();
    if (idle->syncPending) {
        const std::optional<THeldReply>& reply = terms_.reply;
        if (reply && nowMs - reply->receivedMs < timing_.syncReuseMs) {
            StartOrder(TQueryKind::SetClock,
                       reply->clockValue + MsToDays(nowMs - reply->receivedMs));
        } else if (FloorPassed(nowMs)) {
            StartOrder(TQueryKind::Sync);
        }
        return;
    }
    if (nowMs >= terms_.nextDueMs && FloorPassed(nowMs)) {
        StartOrder(TQueryKind::Refresh);
    }
}

void TInternetClock::StartOrder(TQueryKind kind, TDateTime clockValue) {
    const TQueryTicket ticket = lastTicket_ + 1;
    const TDateTime askedAt = sources_.localNow();
    // Nothing changes before the worker has the order: when it cannot start
    // one, the error goes to the caller and the next refresh tries again.
    worker_.Start(ticket, TQueryOrder{kind, host_, clockValue});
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
            news.summaryChanged = true;
        }
        news.error = std::move(outcome.error);
    } else if (auto* off = std::get_if<TOff>(&phase_)) {
        off->abandoned.reset();
    } else if (auto* idle = std::get_if<TIdle>(&phase_)) {
        idle->abandoned.reset();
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
    summary.kiss = DecodeKiss(outcome.kissCode);
    summary.roundTripDays = outcome.roundTripDays;
    summary.offsetDays = outcome.offsetDays;
    if (outcome.error) {
        summary.result = TQueryResult::Error;
        summary.error = *outcome.error;
        BackOff(nowMs);
    } else if (outcome.usable) {
        summary.result = TQueryResult::Usable;
        terms_.reply = THeldReply{outcome.serverTime, outcome.clockValue, nowMs};
        terms_.latest = TLatest::Usable;
        terms_.rateLimited = false;
        terms_.backOffMs = timing_.firstBackOffMs;
        terms_.nextDueMs = nowMs + terms_.regularSpacingMs + Jitter();
    } else if (outcome.answered && summary.kiss.code != TKissCode::None) {
        summary.result = TQueryResult::Kiss;
        if (summary.kiss.code == TKissCode::Rate) {
            terms_.latest = TLatest::Failed;
            terms_.rateLimited = true;
            // Past the carry-forward limit a held reply could no longer be shown.
            terms_.regularSpacingMs =
                std::min(terms_.regularSpacingMs * 2, timing_.carryForwardLimitMs);
            terms_.nextDueMs = nowMs + terms_.regularSpacingMs + Jitter();
        } else if (Refuses(summary.kiss.code)) {
            terms_.latest = TLatest::Failed;
            terms_.rateLimited = false;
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
    terms_.latest = TLatest::Failed;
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
        if (terms_.latest == TLatest::Usable || ageMs < timing_.carryForwardLimitMs) {
            return terms_.reply->serverTime + MsToDays(ageMs);
        }
    }
    if (terms_.latest == TLatest::Failed) {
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
    case TLatest::Usable:
        return TInternetClockState::Showing;
    case TLatest::Failed:
        return TInternetClockState::Failed;
    case TLatest::None:
        break;
    }
    return TInternetClockState::Asking;
}

} // namespace quorvel
