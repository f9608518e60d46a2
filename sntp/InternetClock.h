#pragma once

#include "datetime/TimeUnits.h"
#include "platform/IPAddress.h"
#include "sntp/ClockRecord.h"
#include "sntp/KissCode.h"
#include "sntp/NtpSample.h"
#include "sntp/QueryWorker.h"
#include "sntp/StateKeeper.h"
#include "sntp/SyncReport.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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
    // A held reply dated before this cannot be a server's time now: the
    // program did not exist yet. The program's is the day it was built.
    TDateTime earliestReplyTime = std::numeric_limits<TDateTime>::lowest();
};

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
};

// A jitter source for the program: uniformly random, seeded per run.
std::function<std::int64_t(std::int64_t)> RandomJitterSource();

enum class TInternetClockState {
    Off,
    Asking,  // switched on, and no reply to show yet
    Showing, // the latest query (or the one held from before) gave a usable reply
    Failed,  // the latest query gave no usable reply or raised an error
};

enum class TQueryResult { Usable, NoReply, Unusable, Kiss, Error };

// What the latest query that ended found, for the readout's hint.
struct TQuerySummary {
    std::string host;
    // Where the request went; empty when none was sent.
    std::optional<TIPAddress> server;
    TQueryResult result = TQueryResult::NoReply;
    // What the reply said; all zero when none came.
    TNtpSample reply;
    // The reply's kiss code, read.
    TKiss kiss;
    TDateTime askedAt = 0;
    // Empty when the server refused the zone: no more queries until the
    // clock is switched off and on again.
    std::optional<TDateTime> nextAt;
    std::string error;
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
// it never waits, as every query runs on the worker, one at a time.
class TInternetClock {
public:
    TInternetClock(IQueryWorker& worker, TInternetClockSources sources,
                   TInternetClockTiming timing = {});

    // Switching on with another zone or host than before while on is a zone change.
    void SwitchOn(int zone, const std::string& host);
    void SwitchOff();
    // Each refresh of the window: starts the order that is due, if any.
    void Refresh();
    // A sync starts at once when it may, else as soon as it may; its report
    // comes with the news of its order's end. A click that can start nothing
    // (the server refused the zone) is reported at once.
    std::optional<TSyncReport> SyncClicked();
    // The worker's completion, on the owner's thread. The ended order's
    // result counts only when its ticket is still the current one.
    TQueryNews QueryEnded(TQueryTicket ticket, TQueryOutcome outcome);

    // Empty: nothing to show (off, or no reply yet).
    std::optional<TShownTime> Shown() const;
    TInternetClockState State() const;
    const std::optional<TQuerySummary>& LastQuery() const { return summary_; }
    // Empty while this clock has a query of its own to tell of, or asks.
    std::optional<THeldBack> HeldBack() const;
    // While another window's request is under way: when to refresh again,
    // sooner than the next second, so that its reply shows once it is stored.
    std::optional<std::int64_t> FollowAgainInMs() const;
    // Why the state file was not used (another user could have written its
    // folder); the clock then goes by its memory alone.
    const std::optional<std::string>& StateFileNotUsed() const { return stateFileNotUsed_; }
    // An order is on the worker, wanted or abandoned, or the file is being
    // read to learn whether one goes.
    bool QueryRunning() const;
    // Empty until a sync of this clock has set the local clock.
    const std::optional<TLastClockSet>& LastClockSet() const { return lastSet_; }

private:
    // An order no longer wanted, after switching off or a zone change. It
    // stays on the worker until it ends; it holds back nothing but another
    // request to its own host (the floor counts from its end) and another
    // setting of the clock. A setting's outcome is still reported.
    struct TAbandoned {
        TQueryTicket ticket = 0;
        TQueryKind kind = TQueryKind::Refresh;
        std::string host;
        // When its start was written to the state file, if it was.
        std::optional<std::int64_t> recordedMs;
        // SetClock: what the order moves the clock by, and whether the reply
        // it was worked out from was authenticated.
        double offsetDays = 0;
        bool authenticated = false;
    };
    // What the clock does while on. Waiting for the due time (or the floor,
    // for a pending sync), and for an abandoned order to end.
    struct TIdle {};
    // The state file is read, on the keeper's thread, to learn whether the
    // request is still due; nothing is on the worker yet.
    struct TChecking {
        TQueryTicket ticket = 0;
    };
    struct TAsking {
        TQueryTicket ticket = 0;
        TQueryKind kind = TQueryKind::Refresh;
        TDateTime askedAt = 0;
        std::optional<std::int64_t> recordedMs;
        // SetClock: what the order moves the clock by.
        double offsetDays = 0;
        bool authenticated = false;
    };
    using TStep = std::variant<TIdle, TChecking, TAsking>;
    struct TOn {
        TStep step;
        // A sync clicked that no order serves yet: it goes as soon as the
        // floor allows, or once the refresh on the worker ends.
        bool syncPending = false;
    };
    struct TOff {};
    // A refusal of the zone by its server is one of its terms, shared with
    // other windows through the file: the clock stays on and asks nothing.
    using TPhase = std::variant<TOff, TOn>;

public:
    // What the schedule decides by, for the zone last switched on: a value,
    // so that the keeper's thread decides on a copy under the file's lock.
    struct TSchedule {
        std::string host;
        // What is known of the zone; it survives switching off.
        TZoneTerms terms;
        std::optional<std::int64_t> lastRequestEndMs;
        // The latest usable reply this process received itself: only such a
        // reply sets the clock, never one carried from the file.
        std::optional<THeldReply> ownReply;
    };
    enum class TPlanKind { Refresh, Sync, SetClock, Follow };
    struct TPlan {
        TPlanKind kind = TPlanKind::Refresh;
        // SetClock: what the clock is to read now, by the reply carried forward.
        TDateTime clockValue = 0;
    };
    // What the check under the file's lock came to.
    struct TCheck {
        TSchedule schedule;
        std::optional<TPlan> plan;
        // When the start was written to the file.
        std::optional<std::int64_t> recordedMs;
        bool lockBusy = false;
        // Neither the state folder nor its fallback could be used.
        bool noPlace = false;
        // The file holds what this program must not replace.
        bool leftAlone = false;
        // Why the state folder or the file was not used, once, for the hint.
        std::optional<std::string> fileNotUsed;
    };

private:
    // The wanted order on the worker, as it is kept once abandoned.
    std::optional<TAbandoned> Wanted() const;
    TAbandoned Kept(const TAsking& asking) const;
    void Abandon();
    // An abandoned order to the host is still on the worker.
    bool HostBusy() const;
    // An order that sets the clock, wanted or abandoned, is on the worker.
    bool SettingClock() const;
    // The step while on; none while off.
    TStep* Step();
    const TStep* Step() const;
    bool Refused() const;
    bool UsesStateFile() const { return sources_.stateKeeper && !stateFileGivenUp_; }
    void TryStart();
    // Asks the keeper whether the plan still holds by the file, and records its start.
    void Check(bool syncPending);
    void Checked(TQueryTicket ticket, const TCheck& check);
    void StartOrder(TQueryKind kind, double offsetDays = 0,
                    std::optional<std::int64_t> recordedMs = std::nullopt,
                    bool authenticated = false);
    // The record with the floor, with this clock's terms for the host when
    // withTerms, and without the mark of the request to it recorded then.
    void Store(bool withTerms, std::optional<std::int64_t> recordedMs, const std::string& host);
    // The order that ended, when it was the one wanted.
    std::optional<TAsking> TakeEnded(TQueryTicket ticket);
    void Take(const TAsking& ended, const TQueryOutcome& outcome, std::int64_t nowMs);
    // What a sync order that ended came to; empty for a refresh.
    std::optional<TSyncReport> SyncReportOf(const TAbandoned& ended, const TQueryOutcome& outcome);
    void BackOff(std::int64_t nowMs);
    std::int64_t Jitter() const;

    IQueryWorker& worker_;
    TInternetClockSources sources_;
    TInternetClockTiming timing_;

    TPhase phase_;
    // Orders still on the worker that no phase wants any more.
    std::vector<TAbandoned> abandoned_;
    std::optional<int> zone_;
    TSchedule schedule_;
    // When switched on, until the file is next read: its terms of before
    // then are taken as a switch-on takes them.
    std::optional<std::int64_t> switchedOnMs_;
    TQueryTicket lastTicket_ = 0;
    std::optional<TQuerySummary> summary_;
    std::optional<std::string> stateFileNotUsed_;
    bool stateFileGivenUp_ = false;
    // What the keeper's answers check before they touch the clock.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
    std::optional<TLastClockSet> lastSet_;
};

} // namespace quorvel
