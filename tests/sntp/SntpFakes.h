/*
 * Test doubles for the time zone, local clock, monotonic clock and resolver interfaces the client
 * takes. Each gives answers fixed by the test. The scripted clock and the resolver also report how
 * often they were asked, so tests can check the client's calls.
 */
#pragma once

#include "platform/LocalClock.h"
#include "platform/MonotonicClock.h"
#include "platform/Resolver.h"
#include "platform/TimeZone.h"

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::test {

class TFixedTimeZone final : public ITimeZone {
public:
    explicit TFixedTimeZone(std::optional<int> offsetMinutes) : offsetMinutes_(offsetMinutes) {}
    std::optional<int> CurrentOffsetMinutes() override { return offsetMinutes_; }
    // Changes the offset mid-test; an empty optional is handed back as it is.
    void Set(std::optional<int> offsetMinutes) { offsetMinutes_ = offsetMinutes; }

private:
    std::optional<int> offsetMinutes_;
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
    // Counts every call, including those past the script's end, so it can exceed the number of
    // readings.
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
        // The first reading is 0 and each later one is stepMs larger.
        const std::int64_t now = nowMs_;
        nowMs_ += stepMs_;
        return now;
    }

private:
    std::int64_t stepMs_;
    std::int64_t nowMs_ = 0;
};

// Knows only the names it is given, and reads dotted addresses itself.
class TFakeResolver final : public IResolver {
public:
    void Add(const std::string& host, TIPv4Address address) { names_[host] = address; }
    std::optional<TIPv4Address> Resolve(const std::string& host) override {
        // Every call counts, including those that find nothing.
        ++lookups_;
        if (const auto found = names_.find(host); found != names_.end()) {
            return found->second;
        }
        unsigned a = 0, b = 0, c = 0, d = 0;
        char rest = 0;
        if (std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest) == 4 && a < 256 &&
            b < 256 && c < 256 && d < 256) {
            return TIPv4Address{a << 24 | b << 16 | c << 8 | d};
        }
        return std::nullopt;
    }
    int Lookups() const { return lookups_; }

private:
    std::map<std::string, TIPv4Address> names_;
    int lookups_ = 0;
};

} // namespace quorvel::test
