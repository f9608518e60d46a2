#pragma once

#include "datetime/TimeUnits.h"
#include "platform/IPAddress.h"
#include "sntp/ClockHistory.h"
#include "sntp/ClockRecord.h"
#include "sntp/ClockSchedule.h"
#include "sntp/HistoryKeeping.h"
#include "sntp/KissCode.h"
#include "sntp/NtpSample.h"
#include "sntp/QueryWorker.h"
#include "sntp/StateKeeper.h"
#include "sntp/SyncReport.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvel {

// What the clock reads the world through, so that tests can hand it fake time.
struct TInternetClockSources {
    // Milliseconds that never jump when the wall clock is set, and that
    // go on while the machine sleeps.
    std::function<std::int64_t()> monotonicMs;
    // The local wall clock, for the times the hint tells.
    std::function<TDateTime()> localNow;
    // A random number of milliseconds in 0..maxMs.
    std::function<std::int64_t(std::int64_t maxMs)> jitterMs;
    // Keeps what the schedule knows between runs and shares it between
    // windows, off the window's thread; none: it lives as long as the clock.
    IStateKeeper* stateKeeper = nullptr;
    // This start of the system, by which the file's times are told from
    // those of an earlier start.
    std::function<TBootMark()> boot;
    // Where every window of the user keeps the measurements and the steps of
    // the clock, on the keeper's thread; none: they live as long as the clock.
    IStateFile* historyFile = nullptr;
};

// A jitter source for the program: uniformly random, seeded per run.
std::function<std::int64_t(std::int64_t)> RandomJitterSource();

enum class TQueryResult { Usable, NoReply, Unusable, Kiss, Error };

// What the latest query that ended found, for the readout's hint.
struct TQuerySummary {
    std::string host;
    // Where the request went; empty when none was sent.
    std::optional<TIPAddress> server;
    TQueryResult result = TQueryResult::NoReply;
    // What the reply said; empty when none came.
    std::optional<TNtpSample> reply;
    // The reply's kiss code, read.
    TKiss kiss;
    TDateTime askedAt = 0;
    // Empty when the server refused the zone: no more queries until the
    // clock is switched off and on again.
    std::optional<TDateTime> nextAt;
    std::string error;
    // The datagrams passed over, those that did not verify by their reason.
    TRejectionCounts rejected;
    // An authenticated query without time: what its authenticator made of it.
    std::optional<TAuthenticationFailure> authentication;
};

// What the internet readout shows while the clock has something to show.
struct TShownTime {
    // The server's time carried forward; empty when no usable reply came,
    // which the readout shows as the date of no reply.
    std::optional<TDateTime> serverTime;
    bool operator==(const TShownTime&) const = default;
};

// Why the clock is silent when it has not asked yet itself: what the state
// file held back, in the user's local time.
struct THeldBack {
    // A reply of an earlier run or another window is shown.
    bool replyHeld = false;
    TDateTime nextAt = 0;
};

// What an empty readout waits for while the clock is on.
enum class TWaitingFor {
    Reply,         // to this window's own request, asked at
    StateFile,     // the state file being read
    LockedFile,    // the state file's lock, held by another program
    AnotherWindow, // another window's request, under way since at
    Spacing,       // the floor between requests, until at
    DueTime,       // the next request the terms allow, at
    EarlierQuery,  // the end of a query to the host this window left running
    Setting,       // the end of a setting of the clock left running
};
struct TWaiting {
    TWaitingFor what = TWaitingFor::Reply;
    // The local time that goes with what: since when, or until when.
    TDateTime at = 0;
    std::string host;
    // Spacing: whose floor it is (see TSchedule); empty for the pool's.
    std::string floor;
    bool operator==(const TWaiting&) const = default;
};

// What a check of the state file found amiss, in the system's words.
struct TStateFileNote {
    // Why the state folder was not used: the file was kept in the fallback,
    // neither place could be used, or the record could not be written.
    std::optional<std::string> whyFolderNotUsed;
    // Why the record was read but left as it is (a newer version's); the
    // clock then decides by it and its memory, and writes nothing.
    std::optional<std::string> whyRecordLeftAlone;
    bool Any() const { return whyFolderNotUsed || whyRecordLeftAlone; }
    bool operator==(const TStateFileNote&) const = default;
};

// What the window does about an order that ended.
struct TQueryNews {
    // The summary changed: the hint is to be rendered anew.
    bool summaryChanged = false;
    // Why the ended order failed, for the error report.
    std::optional<TQueryError> error;
    // A sync click's order ended: what came of it, to be told in words.
    std::optional<TSyncReport> sync;
};

// The internet clock panel: what it shows, when it asks and what a sync
// click does. The window tells it what the user did and shows what it says;
// it never waits, as every query runs on the worker. A query still running
// never holds back a switch-on, another zone or a sync.
class TInternetClock {
public:
    TInternetClock(IQueryWorker& worker, TInternetClockSources sources,
                   TInternetClockTiming timing = {});

    // Switching on with another zone or host than before while on is a zone
    // change. floor names whose servers the host's are (see TSchedule):
    // empty for the pool's.
    void SwitchOn(int zone, const std::string& host, const std::string& floor = {});
    void SwitchOff();
    // Each refresh of the window: starts the order that is due, if any.
    void Refresh();
    // A sync starts at once when it may, else as soon as it may; its report
    // comes with the news of its order's end. A click that can start nothing
    // (the server refused the zone) is reported at once.
    std::optional<TSyncReport> SyncClicked();
    // The worker's completion, on the owner's thread. The ended order's
    // result counts only when its ticket is still the current one; of an
    // order left running only its request and a setting's outcome count.
    TQueryNews QueryEnded(TQueryTicket ticket, TQueryOutcome outcome);

    // Empty: nothing to show (off, or no reply yet).
    std::optional<TShownTime> Shown() const;
    // Whether the reply held came from another window, through the file:
    // this window's own shows at its next refresh, another's at once.
    bool HoldsAnotherWindowsReply() const {
        return schedule_.terms.reply && schedule_.terms.reply != schedule_.ownReply;
    }
    const std::optional<TQuerySummary>& LastQuery() const { return summary_; }
    // Empty while this clock has a query of its own to tell of, or asks.
    std::optional<THeldBack> HeldBack() const;
    // What the readout waits for while it is empty and the clock on; empty otherwise.
    std::optional<TWaiting> Waiting() const;
    // While another window's request is under way, or nothing is shown yet:
    // when to refresh again, so that a reply shows soon after it is stored.
    std::optional<std::int64_t> FollowAgainInMs() const;
    // What the latest check of the state file found amiss, for the hint:
    // empty once a check finds the file in order again.
    const TStateFileNote& StateFileNote() const { return stateFileNote_; }
    // An order is on the worker, wanted or abandoned, or the file is being
    // read to learn whether one goes.
    bool QueryRunning() const;
    // Empty until a sync of this clock has set the local clock.
    const std::optional<TLastClockSet>& LastClockSet() const { return lastSet_; }
    // What every window kept of the clock, as last read; its changes are
    // counted, so that a picture of it is drawn again only when it changed.
    const TClockHistory& History() const { return history_; }
    std::uint64_t HistoryChanges() const { return historyChanges_; }
    // Why the history file did not keep the latest change, in the system's
    // words; the window goes on with it from its memory.
    const std::optional<std::string>& HistoryNotKept() const { return historyNotKept_; }
    // Reads the history again, for a picture of what other windows added.
    void ReadHistory();

private:
    // An order on the worker: the one the phase wants, or one left running
    // after switching off or a zone change. A query left running holds back
    // nothing but another request to its own host (the floor counts from its
    // end) and another setting of the clock; a setting's outcome is still told.
    struct TOrder {
        TQueryTicket ticket = 0;
        TQueryKind kind = TQueryKind::Refresh;
        std::string host;
        // Whose floor its request counts against.
        std::string floor;
        TDateTime askedAt = 0;
        // When its start was written to the state file, if it was.
        std::optional<std::int64_t> recordedMs;
        // SetClock: what the order moves the clock by, and whether the reply
        // that was worked out from was authenticated.
        double offsetDays = 0;
        bool authenticated = false;
    };
    // Waiting for the due time (or the floor, for a pending sync).
    struct TIdle {};
    // The state file is read, on the keeper's thread, to learn whether the
    // request is still due; nothing is on the worker yet.
    struct TChecking {
        TQueryTicket ticket = 0;
    };
    using TStep = std::variant<TIdle, TChecking, TOrder>;
    struct TOn {
        TStep step;
        // A sync clicked that no order serves yet: it goes as soon as the
        // floor allows, or once the refresh on the worker ends.
        bool syncPending = false;
        // When switched on, until the file is next read: its terms of before
        // then are taken as a switch-on takes them. A lock that was busy
        // leaves it for the next check.
        std::optional<std::int64_t> switchedOnMs;
        // When the file was last read to learn whether a request goes: with
        // nothing to show, it is read again at the follow interval.
        std::optional<std::int64_t> lastReadMs;
        // The latest check found the lock held by another program.
        bool lockBusy = false;
    };
    // A refusal of the zone by its server is one of its terms, shared with
    // other windows through the file: the clock stays on and asks nothing.
    struct TOff {};
    struct TPhase {
        std::variant<TOff, TOn> choice;
        // Orders still on the worker that the choice no longer wants.
        std::vector<TOrder> leftRunning;
    };

    TOn* On() { return std::get_if<TOn>(&phase_.choice); }
    const TOn* On() const { return std::get_if<TOn>(&phase_.choice); }
    // The order the phase wants on the worker, if any.
    const TOrder* Wanted() const;
    void LeaveRunning();
    TLeftRunning Left() const;
    bool Refused() const;
    bool UsesStateFile() const { return sources_.stateKeeper != nullptr; }
    void TryStart();
    // Nothing to show yet, and the file is due to be read again for another window's answer.
    bool ReadAgainDue(const TOn& on, std::int64_t nowMs) const;
    TDateTime LocalAt(std::int64_t ms) const;
    // Asks the keeper whether the plan still holds by the file, and records its start.
    void Check();
    // What a check of the file came to, beside the decision taken under its lock.
    struct TFileCheck {
        TCheckDecision decision;
        bool lockBusy = false;
        // Neither the state folder nor its fallback could be used.
        bool noPlace = false;
        TStateFileNote note;
    };
    // What asking for the lock came to, as a check takes it.
    static void TakeLockOutcome(const TSystemResult<TStatePlace>& locked, TFileCheck& check);
    void Checked(TQueryTicket ticket, const TFileCheck& check);
    void StartOrder(TQueryKind kind, double offsetDays = 0,
                    std::optional<std::int64_t> recordedMs = std::nullopt,
                    bool authenticated = false);
    // The record with the floor of the ended order's servers, with this
    // clock's terms for its host when withTerms, and without the mark of the
    // request to it recorded then; and what the order adds to the history.
    void Store(bool withTerms, const TOrder& ended, THistoryChange change);
    // The history's own work where no terms are written with it.
    void KeepHistoryAlone(THistoryChange change);
    // The history's work, to run on the keeper's thread: the history as it then stands.
    std::function<THistoryKept()> HistoryWork(THistoryChange change) const;
    // The answer of the history's work, to run on the owner's thread.
    static IStateKeeper::TThen HistoryKept(std::weak_ptr<char> alive, TInternetClock* self,
                                           THistoryKept kept);
    // What a usable reply and a setting of the clock add to the history.
    THistoryChange HistoryChangeOf(const std::string& host, const TQueryOutcome& outcome,
                                   bool measured, const std::optional<TSyncReport>& sync) const;
    // The wall clock in UTC, as the boot mark tells it from the tick count.
    std::int64_t NowUtcMs() const;
    void Take(const TOrder& ended, const TQueryOutcome& outcome, std::int64_t nowMs);
    // What a sync order that ended came to; empty for a refresh.
    std::optional<TSyncReport> SyncReportOf(const TOrder& ended, const TQueryOutcome& outcome);
    std::int64_t Jitter() const;

    IQueryWorker& worker_;
    TInternetClockSources sources_;
    TInternetClockTiming timing_;

    TPhase phase_;
    std::optional<int> zone_;
    TSchedule schedule_;
    // The end of the latest request to each other operator's servers: the
    // floor of a zone switched on again, when no state file tells it.
    std::map<std::string, std::int64_t> otherFloorsMs_;
    TQueryTicket lastTicket_ = 0;
    std::optional<TQuerySummary> summary_;
    TStateFileNote stateFileNote_;
    // What the keeper's answers check before they touch the clock.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
    std::optional<TLastClockSet> lastSet_;
    TClockHistory history_;
    std::optional<std::string> historyNotKept_;
    std::uint64_t historyChanges_ = 0;
    bool historyRead_ = false;
};

} // namespace quorvel
