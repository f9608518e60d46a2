#include "sntp/InternetClock.h"

#include "sntp/ClockRecordFile.h"
#include "sntp/OffsetBound.h"

#include <algorithm>
#include <cmath>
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

constexpr double kUsPerDay = static_cast<double>(kMsPerDay) * 1'000.0;

std::int64_t DaysToUs(double days) {
    return std::llround(days * kUsPerDay);
}

TFound FoundOf(const TQuerySummary& summary) {
    switch (summary.result) {
    case TQueryResult::Usable:
        return TFound::Usable;
    case TQueryResult::Kiss:
        if (summary.kiss.code == TKissCode::Rate) {
            return TFound::RateKiss;
        }
        return Refuses(summary.kiss.code) ? TFound::RefusingKiss : TFound::Failure;
    case TQueryResult::NoReply:
    case TQueryResult::Unusable:
    case TQueryResult::Error:
        break;
    }
    return TFound::Failure;
}

TQueryResult ResultOf(const TQueryOutcome& outcome) {
    if (outcome.error) {
        return TQueryResult::Error;
    }
    if (!outcome.reply) {
        return TQueryResult::NoReply;
    }
    if (outcome.reply->usable) {
        return TQueryResult::Usable;
    }
    return DecodeKiss(outcome.reply->kissCode).code != TKissCode::None ? TQueryResult::Kiss
                                                                       : TQueryResult::Unusable;
}

} // namespace

TInternetClock::TInternetClock(IQueryWorker& worker, TInternetClockSources sources,
                               TInternetClockTiming timing)
    : worker_(worker), sources_(std::move(sources)), timing_(timing) {
    schedule_.terms = FirstTerms(timing_, 0);
}

const TInternetClock::TOrder* TInternetClock::Wanted() const {
    const TOn* on = On();
    return on ? std::get_if<TOrder>(&on->step) : nullptr;
}

void TInternetClock::LeaveRunning() {
    if (const TOrder* wanted = Wanted()) {
        phase_.leftRunning.push_back(*wanted);
    }
}

TLeftRunning TInternetClock::Left() const {
    TLeftRunning left;
    for (const TOrder& order : phase_.leftRunning) {
        left.hostBusy |= order.kind != TQueryKind::SetClock && order.host == schedule_.host;
        left.settingClock |= order.kind != TQueryKind::Refresh;
    }
    return left;
}

bool TInternetClock::Refused() const {
    return On() && schedule_.terms.latest == TLastResult::Refused;
}

bool TInternetClock::QueryRunning() const {
    const TOn* on = On();
    return !phase_.leftRunning.empty() || (on && !std::holds_alternative<TIdle>(on->step));
}

void TInternetClock::SwitchOn(int zone, const std::string& host, const std::string& floor) {
    const bool sameZone = zone_ == zone && schedule_.host == host;
    if (On() && sameZone) {
        return;
    }
    // A check still with the keeper is dropped with its step: its answer
    // finds another ticket.
    LeaveRunning();
    const std::int64_t nowMs = sources_.monotonicMs();
    // What an earlier run or another window learnt of the host counts as our
    // own: the first check reads it, off this thread.
    phase_.choice = TOn{TIdle{}, false, nowMs, std::nullopt, false};
    if (floor != schedule_.floor) {
        if (schedule_.lastRequestEndMs) {
            otherFloorsMs_[schedule_.floor] = *schedule_.lastRequestEndMs;
        }
        const auto known = otherFloorsMs_.find(floor);
        schedule_.lastRequestEndMs =
            known == otherFloorsMs_.end() ? std::nullopt : std::optional(known->second);
        schedule_.floor = floor;
    }
    if (!sameZone) {
        zone_ = zone;
        schedule_.host = host;
        schedule_.terms = FirstTerms(timing_, nowMs);
        schedule_.ownReply.reset();
        summary_.reset();
    }
    TakeAsSwitchedOn(schedule_, timing_, nowMs);
    if (!historyRead_) {
        ReadHistory();
    }
}

void TInternetClock::SwitchOff() {
    if (On()) {
        LeaveRunning();
        phase_.choice = TOff{};
    }
}

void TInternetClock::Refresh() {
    TryStart();
}

std::optional<TSyncReport> TInternetClock::SyncClicked() {
    TOn* on = On();
    if (!on) {
        return std::nullopt;
    }
    if (Refused()) {
        // The server will not be asked, so there is nothing to set from.
        return TSyncReport{};
    }
    // A click while a sync runs (its prompt open, perhaps) is that sync:
    // a second setting after it would ask the user again for nothing.
    const TOrder* wanted = Wanted();
    if (!wanted || wanted->kind == TQueryKind::Refresh) {
        on->syncPending = true;
    }
    TryStart();
    return std::nullopt;
}

void TInternetClock::TryStart() {
    const TOn* on = On();
    if (!on || !std::holds_alternative<TIdle>(on->step)) {
        return;
    }
    const std::int64_t nowMs = sources_.monotonicMs();
    const TPlan plan = PlanNow(schedule_, timing_, on->syncPending, Left(), nowMs);
    if (const auto* set = std::get_if<TSetFromOwnReply>(&plan)) {
        // The held reply's time carried to now, against the clock as it
        // reads now: a setting since the reply is not applied twice.
        StartOrder(TQueryKind::SetClock, set->clockValue - sources_.localNow(), std::nullopt,
                   summary_ && summary_->reply && summary_->reply->authenticatedBy.has_value());
        return;
    }
    if (std::holds_alternative<TWait>(plan) && !ReadAgainDue(*on, nowMs)) {
        return;
    }
    if (UsesStateFile()) {
        Check();
        return;
    }
    // Another window's request is followed only through the file.
    if (const auto* ask = std::get_if<TAsk>(&plan)) {
        StartOrder(ask->kind);
    }
}

void TInternetClock::Check() {
    TOn& on = *On();
    const TQueryTicket ticket = ++lastTicket_;
    TCheckInput input{schedule_, on.syncPending, Left(), {}, on.switchedOnMs};
    for (const TOrder& order : phase_.leftRunning) {
        if (order.recordedMs && order.host != schedule_.host) {
            input.ignoredStarts.push_back(*order.recordedMs);
        }
    }
    on.step = TChecking{ticket};
    on.lastReadMs = sources_.monotonicMs();
    // Another window, or this user's program run again, may have asked
    // since: its later terms decide, and the start is recorded under the
    // same lock, so that of two windows only one asks. Every time decided
    // by is read once the lock is had.
    sources_.stateKeeper->Keep([input = std::move(input), timing = timing_, boot = sources_.boot(),
                                ticket, alive = std::weak_ptr<char>(alive_), self = this](
                                   IStateFile& file, const std::function<std::int64_t()>& clockMs) {
        TFileCheck check;
        check.decision = TCheckDecision{input.schedule, TWait{}, std::nullopt, std::nullopt};
        const TSystemResult<TStatePlace> locked = file.Locked([&] {
            const std::int64_t nowMs = clockMs();
            TRecordRead read = ReadRecord(file, boot, nowMs, timing.earliestReplyTime);
            check.decision = DecideUnderLock(input, read.record, timing, nowMs);
            if (read.leftAlone) {
                // Decided from the memory and the record's terms, but never written.
                check.note.whyRecordLeftAlone = read.leftAlone;
                check.decision.record.reset();
                check.decision.recordedMs.reset();
            }
            if (check.decision.record) {
                if (std::optional<std::string> unwritten =
                        WriteRecord(file, std::move(*check.decision.record), boot, nowMs)) {
                    check.note.whyFolderNotUsed = unwritten;
                    check.decision.recordedMs.reset();
                }
                check.decision.record.reset();
            }
        });
        TakeLockOutcome(locked, check);
        return [alive, self, ticket, check = std::move(check)] {
            if (alive.lock()) {
                self->Checked(ticket, check);
            }
        };
    });
}

void TInternetClock::TakeLockOutcome(const TSystemResult<TStatePlace>& locked, TFileCheck& check) {
    if (locked.Ok()) {
        if (locked.Value().whyNotStateFolder && !check.note.whyFolderNotUsed) {
            check.note.whyFolderNotUsed = locked.Value().whyNotStateFolder;
        }
        return;
    }
    if (locked.Error().kind == TSystemError::TKind::HeldElsewhere) {
        check.lockBusy = true;
        return;
    }
    check.noPlace = true;
    check.note.whyFolderNotUsed = locked.Error().text;
}

void TInternetClock::Checked(TQueryTicket ticket, const TFileCheck& check) {
    TOn* on = On();
    const auto* checking = on ? std::get_if<TChecking>(&on->step) : nullptr;
    if (!checking || checking->ticket != ticket) {
        return;
    }
    on->step = TIdle{};
    on->lockBusy = check.lockBusy;
    if (check.lockBusy) {
        // Another process held the lock for the whole wait: the next refresh
        // tries again, with all the check was to take into account.
        return;
    }
    // What the latest check found, and nothing older: a folder mended, or a
    // newer record gone, takes its words with it.
    stateFileNote_ = check.note;
    if (check.noPlace) {
        // Nothing was decided under a lock: this once the clock decides from
        // its memory, and the next check tries the file again.
        const TPlan plan =
            PlanNow(schedule_, timing_, on->syncPending, Left(), sources_.monotonicMs());
        if (const auto* ask = std::get_if<TAsk>(&plan)) {
            StartOrder(ask->kind);
        }
        return;
    }
    on->switchedOnMs.reset();
    const TCheckDecision& decision = check.decision;
    const std::optional<std::int64_t> floorMs = schedule_.lastRequestEndMs;
    schedule_.terms = decision.schedule.terms;
    schedule_.lastRequestEndMs = decision.schedule.lastRequestEndMs;
    if (floorMs && (!schedule_.lastRequestEndMs || *floorMs > *schedule_.lastRequestEndMs)) {
        schedule_.lastRequestEndMs = floorMs;
    }
    if (std::holds_alternative<TSetFromOwnReply>(decision.plan)) {
        // Needs no file: set from here, against the clock as it reads now.
        TryStart();
        return;
    }
    if (const auto* ask = std::get_if<TAsk>(&decision.plan)) {
        StartOrder(ask->kind, 0, decision.recordedMs);
    }
}

void TInternetClock::Store(bool withTerms, const TOrder& ended, THistoryChange change) {
    if (!UsesStateFile() || !sources_.historyFile) {
        KeepHistoryAlone(change);
        change = {};
    }
    if (!UsesStateFile()) {
        return;
    }
    std::optional<TZoneTerms> terms;
    if (withTerms) {
        terms = schedule_.terms;
    }
    const std::optional<std::int64_t> recordedMs = ended.recordedMs;
    TSchedule schedule = schedule_;
    schedule.host = ended.host;
    if (ended.floor != schedule.floor) {
        schedule.floor = ended.floor;
        const auto known = otherFloorsMs_.find(ended.floor);
        schedule.lastRequestEndMs =
            known == otherFloorsMs_.end() ? std::nullopt : std::optional(known->second);
    }
    std::function<THistoryKept()> history;
    if (!change.Empty()) {
        history = HistoryWork(std::move(change));
    }
    sources_.stateKeeper->Keep(
        [schedule = std::move(schedule), terms, recordedMs, boot = sources_.boot(),
         earliestReply = timing_.earliestReplyTime, history = std::move(history),
         alive = std::weak_ptr<char>(alive_),
         self = this](IStateFile& file, const std::function<std::int64_t()>& clockMs) {
            std::optional<THistoryKept> kept;
            // A lock not had in time costs what other windows would have
            // learnt; the next start records the floor again.
            const bool termsLocked =
                file.Locked([&] {
                        const std::int64_t nowMs = clockMs();
                        TRecordRead read = ReadRecord(file, boot, nowMs, earliestReply);
                        if (!read.leftAlone) {
                            TClockRecord record = std::move(read.record).value_or(TClockRecord{});
                            Merge(record, schedule, terms ? &*terms : nullptr, recordedMs);
                            WriteRecord(file, std::move(record), boot, nowMs);
                        }
                        // Under the same lock as the terms, so that what a window reads
                        // of either is what the other windows had written of both.
                        if (history) {
                            kept = history();
                        }
                    })
                    .Ok();
            // The terms' lock not had costs the history nothing: it has a
            // lock of its own.
            if (history && !termsLocked) {
                kept = history();
            }
            return kept ? HistoryKept(alive, self, std::move(*kept)) : IStateKeeper::TThen{};
        });
}

void TInternetClock::KeepHistoryAlone(THistoryChange change) {
    if (change.Empty()) {
        return;
    }
    if (!sources_.historyFile || !sources_.stateKeeper) {
        history_ = WithChange(std::move(history_), change, NowUtcMs());
        ++historyChanges_;
        return;
    }
    sources_.stateKeeper->Keep([history = HistoryWork(std::move(change)),
                                alive = std::weak_ptr<char>(alive_),
                                self = this](IStateFile&, const std::function<std::int64_t()>&) {
        return HistoryKept(alive, self, history());
    });
}

void TInternetClock::ReadHistory() {
    historyRead_ = true;
    if (!sources_.historyFile || !sources_.stateKeeper) {
        return;
    }
    sources_.stateKeeper->Keep([history = HistoryWork({}), alive = std::weak_ptr<char>(alive_),
                                self = this](IStateFile&, const std::function<std::int64_t()>&) {
        return HistoryKept(alive, self, history());
    });
}

std::int64_t TInternetClock::NowUtcMs() const {
    return (sources_.boot ? sources_.boot().wallLessTickMs : 0) + sources_.monotonicMs();
}

std::function<THistoryKept()> TInternetClock::HistoryWork(THistoryChange change) const {
    return [file = sources_.historyFile, remembered = history_, change = std::move(change),
            nowUtcMs = NowUtcMs()] { return KeepHistory(*file, remembered, change, nowUtcMs); };
}

IStateKeeper::TThen TInternetClock::HistoryKept(std::weak_ptr<char> alive, TInternetClock* self,
                                                THistoryKept kept) {
    return
        [alive = std::move(alive), self, kept = std::make_shared<THistoryKept>(std::move(kept))] {
            if (alive.lock()) {
                self->history_ = std::move(kept->history);
                self->historyNotKept_ = std::move(kept->notKept);
                ++self->historyChanges_;
            }
        };
}

THistoryChange TInternetClock::HistoryChangeOf(const std::string& host,
                                               const TQueryOutcome& outcome, bool measured,
                                               const std::optional<TSyncReport>& sync) const {
    THistoryChange change;
    const TBootMark boot = sources_.boot ? sources_.boot() : TBootMark{};
    const std::int64_t nowMs = sources_.monotonicMs();
    const bool set = sync && sync->outcome && sync->outcome->result == TClockSetResult::Set;
    // The boot mark is read after the order ended: the wall clock that a
    // setting moved reads by as much more than it did at the reply.
    const std::int64_t setMs = set ? DaysToMs(sync->offsetDays) : 0;
    std::int64_t settingTickMs = nowMs;
    if (measured && outcome.reply) {
        const TNtpSample& reply = *outcome.reply;
        const std::int64_t arrivedMs = std::min(outcome.arrivedMs.value_or(nowMs), nowMs);
        const double boundUs = std::ceil(OffsetBoundDays(reply) * kUsPerDay);
        change.measurement =
            THistoryMeasurement{{boot.wallLessTickMs - setMs + arrivedMs, arrivedMs, boot.identity},
                                host,
                                DaysToUs(reply.offsetDays),
                                std::max<std::int64_t>(1, static_cast<std::int64_t>(boundUs)),
                                reply.authenticatedBy.has_value()};
        // The setting came after the reply it was worked out from.
        settingTickMs = std::max(nowMs, arrivedMs + 1);
    }
    if (set) {
        change.setting = THistoryChange::TSetting{
            {boot.wallLessTickMs + settingTickMs, settingTickMs, boot.identity},
            DaysToUs(sync->offsetDays)};
    }
    return change;
}

void TInternetClock::StartOrder(TQueryKind kind, double offsetDays,
                                std::optional<std::int64_t> recordedMs, bool authenticated) {
    const TQueryTicket ticket = ++lastTicket_;
    const TDateTime askedAt = sources_.localNow();
    // Nothing changes before the worker has the order: when it cannot start
    // one, the error goes to the caller and the next refresh tries again.
    worker_.Start(ticket, TQueryOrder{kind, schedule_.host, offsetDays});
    // A sync is served by the order itself: no refresh starts while one is pending.
    TOn& on = *On();
    on.step = TOrder{ticket,  kind,       schedule_.host, schedule_.floor,
                     askedAt, recordedMs, offsetDays,     authenticated};
    on.syncPending = false;
}

TQueryNews TInternetClock::QueryEnded(TQueryTicket ticket, TQueryOutcome outcome) {
    const std::int64_t nowMs = sources_.monotonicMs();
    TQueryNews news;
    if (const TOrder* wanted = Wanted(); wanted && wanted->ticket == ticket) {
        const TOrder ended = *wanted;
        On()->step = TIdle{};
        news.sync = SyncReportOf(ended, outcome);
        const bool measured =
            ended.kind != TQueryKind::SetClock && ResultOf(outcome) == TQueryResult::Usable;
        THistoryChange change = HistoryChangeOf(ended.host, outcome, measured, news.sync);
        if (ended.kind != TQueryKind::SetClock) {
            schedule_.lastRequestEndMs = nowMs;
            Take(ended, outcome, nowMs);
            schedule_.terms.changedMs = nowMs;
            schedule_.terms.askingSinceMs.reset();
            Store(true, ended, std::move(change));
            news.summaryChanged = true;
        } else {
            KeepHistoryAlone(std::move(change));
        }
        news.error = std::move(outcome.error);
    } else {
        std::vector<TOrder>& left = phase_.leftRunning;
        const auto found = std::find_if(left.begin(), left.end(),
                                        [ticket](const TOrder& o) { return o.ticket == ticket; });
        if (found == left.end()) {
            return {};
        }
        const TOrder ended = *found;
        left.erase(found);
        // A setting the system was asked for is not undone by switching off:
        // what it came to is told all the same.
        if (outcome.clockSet) {
            news.sync = SyncReportOf(ended, outcome);
        }
        // Its reply no longer counts for the schedule, but its request does,
        // and what it measured is kept.
        const bool measured =
            ended.kind != TQueryKind::SetClock && ResultOf(outcome) == TQueryResult::Usable;
        THistoryChange change = HistoryChangeOf(ended.host, outcome, measured, news.sync);
        if (ended.kind != TQueryKind::SetClock) {
            if (ended.floor == schedule_.floor) {
                schedule_.lastRequestEndMs = nowMs;
            } else {
                otherFloorsMs_[ended.floor] = nowMs;
            }
            Store(false, ended, std::move(change));
        } else {
            KeepHistoryAlone(std::move(change));
        }
    }
    // A sync clicked while this ran, or a request that waited for one left running to its host.
    TryStart();
    return news;
}

void TInternetClock::Take(const TOrder& ended, const TQueryOutcome& outcome, std::int64_t nowMs) {
    TQuerySummary summary;
    summary.host = schedule_.host;
    summary.server = outcome.server;
    summary.askedAt = ended.askedAt;
    summary.reply = outcome.reply;
    summary.kiss = DecodeKiss(outcome.reply ? outcome.reply->kissCode : "");
    summary.rejected = outcome.rejected;
    summary.authentication = outcome.authentication;
    summary.result = ResultOf(outcome);
    summary.error = outcome.error ? QueryErrorText(*outcome.error) : std::string();
    const TFound found = FoundOf(summary);
    if (found == TFound::Usable) {
        // Carried from the reply's arrival, not from now: the window may have
        // been busy when it came. Never from later than now, whatever the
        // worker read.
        const std::int64_t arrivedMs = std::min(outcome.arrivedMs.value_or(nowMs), nowMs);
        // The clock set by the reply's offset would read the server's time.
        schedule_.terms.reply = THeldReply{summary.reply->serverTime, arrivedMs};
        schedule_.ownReply = schedule_.terms.reply;
    }
    if (found == TFound::RefusingKiss) {
        // A sync clicked meanwhile has nothing left to set from.
        On()->syncPending = false;
    }
    const bool spaced = found == TFound::Usable || found == TFound::RateKiss;
    TakeFound(schedule_.terms, timing_, found, nowMs, spaced ? Jitter() : 0);
    if (found != TFound::RefusingKiss) {
        summary.nextAt = sources_.localNow() + MsToDays(schedule_.terms.nextDueMs - nowMs);
    }
    summary_ = std::move(summary);
}

std::optional<TSyncReport> TInternetClock::SyncReportOf(const TOrder& ended,
                                                        const TQueryOutcome& outcome) {
    if (ended.kind == TQueryKind::Refresh) {
        return std::nullopt;
    }
    // A setting from the reply held is from the latest query's reply.
    const bool setFromHeld = ended.kind == TQueryKind::SetClock;
    TSyncReport report{outcome.clockSet,
                       setFromHeld ? ended.offsetDays
                                   : outcome.reply.value_or(TNtpSample{}).offsetDays,
                       setFromHeld ? ended.authenticated
                                   : outcome.reply && outcome.reply->authenticatedBy.has_value()};
    if (report.outcome && report.outcome->result == TClockSetResult::Set) {
        lastSet_ = TLastClockSet{sources_.localNow(), report.offsetDays};
    }
    return report;
}

std::int64_t TInternetClock::Jitter() const {
    return std::clamp<std::int64_t>(sources_.jitterMs(timing_.maxJitterMs), 0, timing_.maxJitterMs);
}

std::optional<TShownTime> TInternetClock::Shown() const {
    if (!On()) {
        return std::nullopt;
    }
    const TZoneTerms& terms = schedule_.terms;
    if (terms.reply) {
        const std::int64_t ageMs = sources_.monotonicMs() - terms.reply->receivedMs;
        if (terms.latest == TLastResult::Usable || ageMs < timing_.carryForwardLimitMs) {
            return TShownTime{terms.reply->serverTime + MsToDays(ageMs)};
        }
    }
    if (terms.latest != TLastResult::None && terms.latest != TLastResult::Usable) {
        return TShownTime{};
    }
    return std::nullopt;
}

bool TInternetClock::ReadAgainDue(const TOn& on, std::int64_t nowMs) const {
    // Another window may have asked, or be asking, for this one: its reply,
    // its failure or its back-off is in the file before this window's due time.
    if (!UsesStateFile() || Refused()) {
        return false;
    }
    const std::int64_t sinceReadMs = on.lastReadMs ? nowMs - *on.lastReadMs : timing_.followMs;
    if (!Shown()) {
        return sinceReadMs >= timing_.followMs;
    }
    // While the hint says why the file was not used as it should be, the
    // file is tried again now and then, so that the line goes soon after
    // the folder is mended and the windows meet in it again.
    return stateFileNote_.Any() && sinceReadMs >= timing_.noteRecheckMs;
}

TDateTime TInternetClock::LocalAt(std::int64_t ms) const {
    return sources_.localNow() + MsToDays(ms - sources_.monotonicMs());
}

std::optional<std::int64_t> TInternetClock::FollowAgainInMs() const {
    const TOn* on = On();
    if (!on || !std::holds_alternative<TIdle>(on->step) || !UsesStateFile()) {
        return std::nullopt;
    }
    const std::int64_t nowMs = sources_.monotonicMs();
    const TPlan plan = PlanNow(schedule_, timing_, false, Left(), nowMs);
    if (const auto* follow = std::get_if<TFollow>(&plan)) {
        return std::clamp<std::int64_t>(timing_.followPollMs, 1, follow->untilMs - nowMs);
    }
    if (std::holds_alternative<TWait>(plan) && !Shown() && !Refused()) {
        const std::int64_t readAtMs = on->lastReadMs.value_or(nowMs) + timing_.followMs;
        return std::max<std::int64_t>(readAtMs - nowMs, 1);
    }
    return std::nullopt;
}

std::optional<TWaiting> TInternetClock::Waiting() const {
    const TOn* on = On();
    if (!on || Shown()) {
        return std::nullopt;
    }
    const std::string& host = schedule_.host;
    if (const auto* order = std::get_if<TOrder>(&on->step)) {
        return TWaiting{TWaitingFor::Reply, order->askedAt, host, {}};
    }
    const std::int64_t nowMs = sources_.monotonicMs();
    const TDateTime localNow = sources_.localNow();
    if (on->lockBusy) {
        return TWaiting{TWaitingFor::LockedFile, localNow, host, {}};
    }
    // While the file is read again, the words stay those of the wait it
    // is read for, so that the hint does not flicker at each reading.
    const TPlan plan = PlanNow(schedule_, timing_, on->syncPending, Left(), nowMs);
    if (const auto* follow = std::get_if<TFollow>(&plan)) {
        return TWaiting{TWaitingFor::AnotherWindow, LocalAt(follow->sinceMs), host, {}};
    }
    const auto* wait = std::get_if<TWait>(&plan);
    if (!wait) {
        // Due now: the file says whether the request goes, or it goes at the next refresh.
        return TWaiting{std::holds_alternative<TChecking>(on->step) ? TWaitingFor::StateFile
                                                                    : TWaitingFor::DueTime,
                        localNow,
                        host,
                        {}};
    }
    switch (wait->reason) {
    case TWaitFor::Floor:
        return TWaiting{TWaitingFor::Spacing, LocalAt(wait->untilMs.value_or(nowMs)), host,
                        schedule_.floor};
    case TWaitFor::DueTime:
        // A request of another window that was not seen to end (its window
        // may have closed or crashed) holds its back-off.
        if (const std::optional<std::int64_t>& since = schedule_.terms.askingSinceMs) {
            return TWaiting{TWaitingFor::AnotherWindow, LocalAt(*since), host, {}};
        }
        return TWaiting{TWaitingFor::DueTime, LocalAt(wait->untilMs.value_or(nowMs)), host, {}};
    case TWaitFor::QueryLeftRunning:
        return TWaiting{TWaitingFor::EarlierQuery, localNow, host, {}};
    case TWaitFor::SettingUnderWay:
        return TWaiting{TWaitingFor::Setting, localNow, host, {}};
    case TWaitFor::Refusal:
        break;
    }
    return std::nullopt;
}

std::optional<THeldBack> TInternetClock::HeldBack() const {
    const TOn* on = On();
    if (!on) {
        return std::nullopt;
    }
    // The file read again for what it holds (not for a switch-on) keeps the
    // words of the wait, so that the hint does not flicker at each reading.
    const bool readAgain = std::holds_alternative<TChecking>(on->step) && !on->switchedOnMs;
    if (!(std::holds_alternative<TIdle>(on->step) || readAgain) || Refused() || summary_ ||
        schedule_.terms.latest == TLastResult::None) {
        return std::nullopt;
    }
    const std::int64_t nowMs = sources_.monotonicMs();
    const TPlan plan = PlanNow(schedule_, timing_, false, TLeftRunning{}, nowMs);
    const auto* wait = std::get_if<TWait>(&plan);
    if (!wait || !wait->untilMs) {
        return std::nullopt;
    }
    const std::optional<TShownTime> shown = Shown();
    return THeldBack{shown && shown->serverTime,
                     sources_.localNow() + MsToDays(*wait->untilMs - nowMs)};
}

} // namespace quorvel
