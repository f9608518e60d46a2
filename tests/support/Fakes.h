#pragma once

#include "datetime/DateTimeValue.h"
#include "platform/BootIdentity.h"
#include "platform/ClockKeeping.h"
#include "platform/ClockSetter.h"
#include "platform/DateTimeFormatSource.h"
#include "platform/LocalClock.h"
#include "platform/MonotonicClock.h"
#include "platform/ProcessorTimes.h"
#include "platform/Resolver.h"
#include "platform/Shell.h"
#include "platform/StateFile.h"
#include "platform/SystemClockSync.h"
#include "platform/TickCount.h"
#include "platform/TimeZone.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One fake a system interface, each with fixed readings a test can change.
namespace quorvel::test {

struct TFakeProcessorTimes final : IProcessorTimes {
    std::optional<TProcessorTimes> reading = TProcessorTimes{100'000'000, 150'000'000, 0};
    int reads = 0;
    std::optional<TProcessorTimes> Read() override {
        ++reads;
        return reading;
    }
};

// Read also on the internet clock's query threads.
struct TFakeTickCount final : ITickCount {
    std::atomic<std::uint64_t> ms = 3'600'000;
    std::uint64_t TickCount64() override { return ms.load(); }
};

struct TFixedLocalClock final : ILocalClock {
    TDateTime now = DateTimeFromFields({2016, 10, 21}, 14, 0, 0, 0);
    // Runs at each reading: a look into the middle of a refresh.
    std::function<void()> onRead;
    TDateTime Now() override {
        if (onRead) {
            onRead();
        }
        return now;
    }
    TDateTime PreciseNow() override { return Now(); }
};

struct TFakeDateTimeFormat final : IDateTimeFormatSource {
    TDateTimeFormatSettings settings{"dd.MM.yyyy", ":", true, false, "", "", false};
    int reads = 0;
    TDateTimeFormatSettings Read() override {
        ++reads;
        return settings;
    }
};

struct TRecordingShell final : IShell {
    std::vector<std::string> opened;
    void OpenUrl(const std::string& address) override { opened.push_back(address); }
};

// Records the offsets it is asked to move the clock by and answers as told:
// by default as the kernel answers a user without the right. The setting
// comes from a query's thread, so the record is guarded.
class TRecordingClockSetter final : public IClockSetter {
public:
    explicit TRecordingClockSetter(TClockSetResult result = TClockSetResult::NotPermitted)
        : outcome_{result, {}} {}
    TClockSetOutcome AdjustClock(std::int64_t offsetUs) override {
        std::function<void(std::int64_t)> whileSetting;
        TClockSetOutcome outcome;
        {
            const std::lock_guard lock(mutex_);
            calls_.push_back(offsetUs);
            whileSetting = whileSetting_;
            outcome = outcome_;
        }
        if (whileSetting) {
            // As the system's prompt is: the setting waits on the user.
            awaiting_ = true;
            whileSetting(offsetUs);
            awaiting_ = false;
        }
        return outcome;
    }
    bool AwaitingPermission() const override { return awaiting_; }
    // Runs in each setting, with its offset, as a prompt would take its time there.
    void WhileSetting(std::function<void(std::int64_t offsetUs)> action) {
        const std::lock_guard lock(mutex_);
        whileSetting_ = std::move(action);
    }
    void AnswerWith(TClockSetOutcome outcome) {
        const std::lock_guard lock(mutex_);
        outcome_ = std::move(outcome);
    }
    std::vector<std::int64_t> Calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    TClockSetOutcome outcome_;
    std::function<void(std::int64_t)> whileSetting_;
    std::vector<std::int64_t> calls_;
    std::atomic<bool> awaiting_{false};
};

// Says what it is told of the system's clock, and counts how often it is asked.
struct TFakeSystemClockSync final : ISystemClockSync {
    std::optional<TSystemClockSync> reading;
    std::optional<TTimeServiceSettings> settings;
    int reads = 0;
    // Moved by the test, as a system announces a change.
    std::uint64_t changes = 0;
    std::optional<TSystemClockSync> Read() override {
        ++reads;
        return reading;
    }
    std::optional<TTimeServiceSettings> ServiceSettings() override { return settings; }
    std::uint64_t ChangesHeard() const override { return changes; }
};

// Answers every request with the outcome it was told, and keeps the requests.
class TRecordingClockKeeping final : public IClockKeeping {
public:
    TKeepingOutcome Apply(const TKeepingRequest& request) override {
        std::function<void()> whileApplying;
        TKeepingOutcome outcome;
        {
            const std::lock_guard lock(mutex_);
            requests_.push_back(request);
            whileApplying = whileApplying_;
            outcome = outcome_;
        }
        if (whileApplying) {
            // As the system's prompt is: the request waits on the user.
            awaiting_ = true;
            whileApplying();
            awaiting_ = false;
        }
        return outcome;
    }
    bool AwaitingPermission() const override { return awaiting_; }
    // Runs inside each request, on its thread, as a prompt would take its time there.
    void WhileApplying(std::function<void()> action) {
        const std::lock_guard lock(mutex_);
        whileApplying_ = std::move(action);
    }
    TKeepingOffer Offer() override {
        const std::lock_guard lock(mutex_);
        return offer_;
    }
    void AnswerWith(TKeepingOutcome outcome) {
        const std::lock_guard lock(mutex_);
        outcome_ = std::move(outcome);
    }
    void OfferAs(TKeepingOffer offer) {
        const std::lock_guard lock(mutex_);
        offer_ = std::move(offer);
    }
    std::vector<TKeepingRequest> Requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    mutable std::mutex mutex_;
    TKeepingOutcome outcome_{TKeepingResult::Done, {}, std::nullopt};
    TKeepingOffer offer_{.offered = true, .whyNot = {}, .switchOnly = false};
    std::function<void()> whileApplying_;
    std::vector<TKeepingRequest> requests_;
    std::atomic<bool> awaiting_{false};
};

class TFixedBootIdentity final : public IBootIdentity {
public:
    std::optional<std::string> Read() override { return identity; }
    std::optional<std::string> identity = "0f3c2a1e-5b6d-4e7f-8a9b-0c1d2e3f4a5b";
};

// The user's state file in memory. Two fakes made with SameUser share one
// content, as two windows of one user share the file; each has its own
// switch and counters. The content is that of the place in use; the other
// place keeps its own, and MovePlace swaps them for every window, as the
// state folder going bad (or being mended) moves them all to the fallback
// (or back).
class TFakeStateFile final : public IStateFile {
public:
    TFakeStateFile() : places_(std::make_shared<TPlaces>()) {}
    // Another window of the same user.
    static TFakeStateFile SameUser(const TFakeStateFile& other) {
        return TFakeStateFile(other.places_);
    }

    std::optional<std::string>& Content() { return places_->inUse; }
    std::optional<std::string>& OtherPlace() { return places_->other; }
    void MovePlace() { std::swap(places_->inUse, places_->other); }

    TSystemResult<std::string> Read() override {
        ++reads;
        if (noPlace) {
            return TSystemError{0, *noPlace};
        }
        return places_->inUse.value_or(std::string());
    }
    TSystemResult<std::string> ReadOtherPlace() override {
        if (noPlace) {
            return TSystemError{0, *noPlace};
        }
        return places_->other.value_or(std::string());
    }
    TSystemResult<void> Write(std::string_view content) override {
        ++writes;
        if (noPlace) {
            return TSystemError{0, *noPlace};
        }
        if (failWrites || content.size() > kMaxBytes) {
            return TSystemError{28, "/state/quorvel/internet-clock: no space left on device"};
        }
        places_->inUse = std::string(content);
        return {};
    }
    TSystemResult<TStatePlace> Locked(const std::function<void()>& work) override {
        ++lockedCalls;
        if (lockBusy) {
            return TSystemError{0,
                                "/state/quorvel/internet-clock.lock is locked by another program",
                                TSystemError::TKind::HeldElsewhere};
        }
        if (noPlace) {
            return TSystemError{0, *noPlace};
        }
        // Runs once the lock is had: what another window did just before.
        if (onLock) {
            onLock();
        }
        work();
        return TStatePlace{whyNotStateFolder};
    }

    // Another process holds the lock for the whole wait.
    bool lockBusy = false;
    // Neither the state folder nor the fallback can be used: nothing is
    // locked, read or written.
    std::optional<std::string> noPlace;
    // The state folder is passed over for the fallback, which works.
    std::optional<std::string> whyNotStateFolder;
    bool failWrites = false;
    int reads = 0;
    int writes = 0;
    int lockedCalls = 0;
    std::function<void()> onLock;

private:
    struct TPlaces {
        std::optional<std::string> inUse;
        std::optional<std::string> other;
    };
    explicit TFakeStateFile(std::shared_ptr<TPlaces> places) : places_(std::move(places)) {}
    std::shared_ptr<TPlaces> places_;
};

// One offset at every instant, unless a test gives it a change that the
// present lies after: instants from the change on have the offset after it.
class TFixedTimeZone final : public ITimeZone {
public:
    explicit TFixedTimeZone(std::optional<int> offsetMinutes) : offsetMinutes_(offsetMinutes) {}
    std::optional<int> CurrentOffsetMinutes() override {
        return change_ ? change_->offsetMinutes : offsetMinutes_;
    }
    std::optional<int> OffsetMinutesAt(std::int64_t utcMs) override {
        return change_ && utcMs >= change_->atUtcMs ? change_->offsetMinutes : offsetMinutes_;
    }
    void Set(std::optional<int> offsetMinutes) {
        offsetMinutes_ = offsetMinutes;
        change_.reset();
    }
    void ChangeAt(std::int64_t atUtcMs, std::optional<int> offsetMinutesAfter) {
        change_ = TChange{atUtcMs, offsetMinutesAfter};
    }

private:
    struct TChange {
        std::int64_t atUtcMs;
        std::optional<int> offsetMinutes;
    };
    std::optional<int> offsetMinutes_;
    std::optional<TChange> change_;
};

// Gives the listed readings in turn and then keeps giving the last one.
class TScriptedClock final : public ILocalClock {
public:
    explicit TScriptedClock(std::vector<TDateTime> readings) : readings_(std::move(readings)) {}
    TDateTime Now() override {
        const TDateTime reading =
            readings_.at(next_ < readings_.size() ? next_ : readings_.size() - 1);
        ++next_;
        return reading;
    }
    // The exchange's moments come from the same script.
    TDateTime PreciseNow() override { return Now(); }
    std::size_t Reads() const { return next_; }

private:
    std::vector<TDateTime> readings_;
    std::size_t next_ = 0;
};

// Moves on by a fixed step at every reading.
class TSteppingMonotonicClock final : public IMonotonicClock {
public:
    explicit TSteppingMonotonicClock(std::int64_t stepMs) : stepMs_(stepMs) {}
    std::int64_t NowMs() override {
        const std::int64_t now = nowMs_;
        nowMs_ += stepMs_;
        return now;
    }

private:
    std::int64_t stepMs_;
    std::int64_t nowMs_ = 0;
};

// Moves only when the test moves it. A query's thread reads it too.
class TFakeMonotonicClock final : public IMonotonicClock {
public:
    std::int64_t NowMs() override { return nowMs_.load(); }
    void Advance(std::int64_t ms) { nowMs_ += ms; }

private:
    std::atomic<std::int64_t> nowMs_{0};
};

// Knows only the names it is given, reads dotted addresses itself, and
// counts its lookups. A failure it is told to give stands for a lookup that
// the system could not make.
class TFakeResolver final : public IResolver {
public:
    void Add(const std::string& host, TIPAddress address) { names_[host] = {address}; }
    // A name with several addresses, in the order the system would give them.
    void Add(const std::string& host, std::vector<TIPAddress> addresses) {
        names_[host] = std::move(addresses);
    }
    void FailWith(std::optional<TSystemError> error) { failure_ = std::move(error); }
    // Called at each lookup, to see what the caller had done before it.
    void OnLookup(std::function<void()> hook) { onLookup_ = std::move(hook); }
    TSystemResult<std::vector<TIPAddress>> Resolve(const std::string& host) override {
        ++lookups_;
        if (onLookup_) {
            onLookup_();
        }
        if (failure_) {
            return *failure_;
        }
        if (const auto found = names_.find(host); found != names_.end()) {
            return found->second;
        }
        unsigned a = 0, b = 0, c = 0, d = 0;
        char rest = 0;
        if (std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest) == 4 && a < 256 &&
            b < 256 && c < 256 && d < 256) {
            return std::vector{
                MakeIPv4Address(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                                static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d))};
        }
        return std::vector<TIPAddress>{};
    }
    int Lookups() const { return lookups_; }

private:
    std::map<std::string, std::vector<TIPAddress>> names_;
    std::optional<TSystemError> failure_;
    std::function<void()> onLookup_;
    int lookups_ = 0;
};

// A name server that does not answer until the test lets it, and then
// says the name does not exist.
class TBlockingResolver final : public IResolver {
public:
    TSystemResult<std::vector<TIPAddress>> Resolve(const std::string&) override {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        return std::vector<TIPAddress>{};
    }
    bool WaitUntilEntered(std::chrono::milliseconds giveUp = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, giveUp, [this] { return entered_; });
    }
    void Release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

} // namespace quorvel::test
