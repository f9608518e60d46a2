#include "sntp/InternetClock.h"

#include <algorithm>
#include <memory>
#include <random>
#include <utility>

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
    : worker_(worker), sources_(std::move(sources)), timing_(timing),
      regularSpacingMs_(timing.regularSpacingMs), backOffMs_(timing.firstBackOffMs) {}

void TInternetClock::SwitchOn(int zone, const std::string& host) {
    const bool sameZone = zone_ == zone && host_ == host;
    if (on_ && sameZone) {
        return;
    }
    if (running_) {
        running_->wanted = false;
    }
    on_ = true;
    syncPending_ = false;
    refused_ = false;
    const std::int64_t nowMs = sources_.monotonicMs();
    if (!sameZone) {
        zone_ = zone;
        host_ = host;
        reply_.reset();
        latest_ = TLatest::None;
        rateLimited_ = false;
        regularSpacingMs_ = timing_.regularSpacingMs;
        backOffMs_ = timing_.firstBackOffMs;
        nextDueMs_ = nowMs;
        return;
    }
    // Within the spacing of a usable reply there is nothing new to ask; and a
    // server that asked us to slow down is not asked sooner for a click.
    if (nowMs < nextDueMs_ && (latest_ == TLatest::Usable || rateLimited_)) {
        return;
    }
    nextDueMs_ = nowMs;
    backOffMs_ = timing_.firstBackOffMs;
    if (latest_ == TLatest::Failed) {
        // A failure of an earlier session is not this one's answer.
        latest_ = TLatest::None;
    }
}

void TInternetClock::SwitchOff() {
    if (!on_) {
        return;
    }
    on_ = false;
    syncPending_ = false;
    if (running_) {
        running_->wanted = false;
    }
}

void TInternetClock::Refresh() {
    TryStart();
}

void TInternetClock::SyncClicked() {
    if (!on_ || refused_) {
        return;
    }
    syncPending_ = true;
    TryStart();
}

bool TInternetClock::FloorPassed(std::int64_t nowMs) const {
    return !lastRequestEndMs_ || nowMs - *lastRequestEndMs_ >= timing_.requestFloorMs;
}

void TInternetClock::TryStart() {
    // One order at a time, an abandoned one included: its request may still
    // be about to go out, and the floor counts from when it ended.
    if (!on_ || refused_ || running_) {
        return;
    }
    const std::int64_t nowMs = sources_.monotonicMs();
    if (syncPending_) {
        if (reply_ && nowMs - reply_->receivedMs < timing_.syncReuseMs) {
            StartOrder(TQueryKind::SetClock,
                       reply_->clockValue + MsToDays(nowMs - reply_->receivedMs));
        } else if (FloorPassed(nowMs)) {
            StartOrder(TQueryKind::Sync);
        }
        return;
    }
    if (nowMs >= nextDueMs_ && FloorPassed(nowMs)) {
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
    running_ = TRunning{ticket, kind, true, askedAt};
    if (kind != TQueryKind::Refresh) {
        syncPending_ = false;
    }
}

TQueryNews TInternetClock::QueryEnded(TQueryTicket ticket, TQueryOutcome outcome) {
    if (!running_ || running_->ticket != ticket) {
        return {};
    }
    const TRunning ended = *running_;
    running_.reset();
    const std::int64_t nowMs = sources_.monotonicMs();
    TQueryNews news;
    if (ended.kind != TQueryKind::SetClock) {
        lastRequestEndMs_ = nowMs;
    }
    if (ended.wanted) {
        if (ended.kind != TQueryKind::SetClock) {
            Take(ended, outcome, nowMs);
            news.summaryChanged = true;
        }
        news.error = std::move(outcome.error);
    }
    // A sync clicked while this ran, or a session that waited for an abandoned query.
    TryStart();
    return news;
}

void TInternetClock::Take(const TRunning& ended, const TQueryOutcome& outcome, std::int64_t nowMs) {
    TQuerySummary summary;
    summary.host = host_;
    summary.server = outcome.server;
    summary.askedAt = ended.askedAt;
    summary.stratum = outcome.stratum;
    summary.kissCode = outcome.kissCode;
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
        reply_ = THeldReply{outcome.serverTime, outcome.clockValue, nowMs};
        latest_ = TLatest::Usable;
        rateLimited_ = false;
        backOffMs_ = timing_.firstBackOffMs;
        nextDueMs_ = nowMs + regularSpacingMs_ + Jitter();
    } else if (outcome.answered && !outcome.kissCode.empty()) {
        summary.result = TQueryResult::Kiss;
        if (outcome.kissCode == "RATE") {
            latest_ = TLatest::Failed;
            rateLimited_ = true;
            // Past the carry-forward limit a held reply could no longer be shown.
            regularSpacingMs_ = std::min(regularSpacingMs_ * 2, timing_.carryForwardLimitMs);
            nextDueMs_ = nowMs + regularSpacingMs_ + Jitter();
        } else if (outcome.kissCode == "DENY" || outcome.kissCode == "RSTR") {
            latest_ = TLatest::Failed;
            rateLimited_ = false;
            refused_ = true;
            syncPending_ = false;
        } else {
            BackOff(nowMs);
        }
    } else {
        summary.result = outcome.answered ? TQueryResult::Unusable : TQueryResult::NoReply;
        BackOff(nowMs);
    }
    if (!refused_) {
        summary.nextAt = sources_.localNow() + MsToDays(nextDueMs_ - nowMs);
    }
    summary_ = std::move(summary);
}

void TInternetClock::BackOff(std::int64_t nowMs) {
    latest_ = TLatest::Failed;
    rateLimited_ = false;
    nextDueMs_ = nowMs + backOffMs_;
    backOffMs_ = std::min(backOffMs_ * 2, std::max(regularSpacingMs_, timing_.firstBackOffMs));
}

std::int64_t TInternetClock::Jitter() const {
    return std::clamp<std::int64_t>(sources_.jitterMs(timing_.maxJitterMs), 0, timing_.maxJitterMs);
}

std::optional<TDateTime> TInternetClock::Shown() const {
    if (!on_) {
        return std::nullopt;
    }
    if (reply_) {
        const std::int64_t ageMs = sources_.monotonicMs() - reply_->receivedMs;
        if (latest_ == TLatest::Usable || ageMs < timing_.carryForwardLimitMs) {
            return reply_->serverTime + MsToDays(ageMs);
        }
    }
    if (latest_ == TLatest::Failed) {
        return 0.0;
    }
    return std::nullopt;
}

TInternetClockState TInternetClock::State() const {
    if (!on_) {
        return TInternetClockState::Off;
    }
    switch (latest_) {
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
