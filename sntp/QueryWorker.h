#pragma once

#include "datetime/TimeUnits.h"
#include "platform/ClockSetter.h"
#include "platform/IPAddress.h"
#include "platform/SettingMark.h"
#include "sntp/QueryOutcome.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvel {

class TIdSNTP;

using TQueryTicket = std::uint64_t;

enum class TQueryKind {
    Refresh,  // one query for the readout
    Sync,     // one query, then the local clock moved by its reply's offset
    SetClock, // no query: the local clock moved by an offset the order carries
};

struct TQueryOrder {
    TQueryKind kind = TQueryKind::Refresh;
    std::string host;
    // SetClock only: server minus local, in days, to move the clock by.
    double offsetDays = 0;
};

// Runs the clock's orders somewhere the window does not wait for them. Each
// order ends in exactly one call of the completion the owner gave, on the
// owner's thread, with the order's ticket; never inside Start itself.
class IQueryWorker {
public:
    virtual ~IQueryWorker() = default;
    virtual void Start(TQueryTicket ticket, TQueryOrder order) = 0;
};

// Each order on a thread of its own, with a client of its own. Nothing ever
// waits for such a thread: a name lookup cannot be cancelled, so the window
// may close, and this worker go, while one still runs. What the thread uses
// is therefore shared with it, never borrowed: the factory (which must own,
// through what it captures, every object the clients it makes refer to),
// the clock setter, the setting mark and the channel back to the owner. Orders started while
// others run go alongside them, each client on its own, so what the factory's
// clients share must be safe to use from several threads; the internet clock
// runs at most one query per host, and one setting of the clock, at a time.
class TQueryWorker final : public IQueryWorker {
public:
    // Makes a client set up for the zone's server host, which the order
    // gives: whether its queries are authenticated is the host's.
    using TClientFactory = std::function<std::unique_ptr<TIdSNTP>(const std::string& host)>;
    // Runs a function on the owner's thread later. It is called with a lock
    // held, so it must only queue the function, never run it at once.
    using TPost = std::function<void(std::function<void()>)>;
    using TCompletion = std::function<void(TQueryTicket, TQueryOutcome)>;
    // The owner's clock of milliseconds, by which it carries replies forward;
    // read on the orders' threads, so it must be safe to call from any.
    using TArrivalClock = std::function<std::int64_t()>;

    // A sync or a setting holds the user's setting mark from before its
    // query to the system's answer; one that finds it held elsewhere sets
    // nothing (AnotherSettingUnderWay).
    TQueryWorker(TClientFactory makeClient, std::shared_ptr<IClockSetter> clockSetter,
                 std::shared_ptr<ISettingMark> settingMark, TArrivalClock arrivalClock, TPost post,
                 TCompletion completion);
    // Returns at once, running threads or not; from then on nothing is
    // posted, and what was posted but has not run yet does nothing.
    ~TQueryWorker() override;
    TQueryWorker(const TQueryWorker&) = delete;
    TQueryWorker& operator=(const TQueryWorker&) = delete;

    // Raises std::system_error, with nothing started, when no thread can be made.
    void Start(TQueryTicket ticket, TQueryOrder order) override;

private:
    struct TChannel;
    static TQueryOutcome Run(const TClientFactory& makeClient, IClockSetter& clockSetter,
                             ISettingMark& settingMark, const TArrivalClock& arrivalClock,
                             const TQueryOrder& order);

    std::shared_ptr<const TClientFactory> makeClient_;
    std::shared_ptr<IClockSetter> clockSetter_;
    std::shared_ptr<ISettingMark> settingMark_;
    std::shared_ptr<const TArrivalClock> arrivalClock_;
    std::shared_ptr<TChannel> channel_;
};

} // namespace quorvel
