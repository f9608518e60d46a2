#pragma once

#include "datetime/TimeUnits.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

// When the internet clock asks its server again, and what it shows between
// queries. Servers ask SNTP clients to poll no more often than every 64 s,
// and drop or refuse the requests of those that poll faster; so a query goes
// out at the first refresh for a host and then at most once per spacing, and
// the refreshes in between carry the latest usable reply forward by the
// monotonic time elapsed since it came (never by the wall clock, which a sync
// moves). Failures double the spacing up to 1024 s.
class TInternetClockSchedule {
public:
    static constexpr std::uint64_t kMinSpacingMs = 64'000;
    static constexpr std::uint64_t kMaxSpacingMs = 1'024'000;
    // How far failures stretch the spacing: 1024 s from 64 s.
    static constexpr std::uint64_t kMaxBackOff = kMaxSpacingMs / kMinSpacingMs;
    // Switching the clock on asks again, but never sooner than this after the
    // last query: no SNTP client may poll more often, however fast the user clicks.
    static constexpr std::uint64_t kSwitchOnFloorMs = 15'000;

    // A test build of the program shortens the spacing so that an end-to-end
    // run sees several queries and back-offs in seconds; the program keeps 64 s.
    explicit TInternetClockSchedule(std::uint64_t minSpacingMs = kMinSpacingMs)
        : minSpacingMs_(minSpacingMs), spacingMs_(minSpacingMs) {}

    bool QueryDue(const std::string& host, std::uint64_t nowMs) const;
    // Counted as failed until a reply says otherwise, so a query that raises
    // an error backs off without anyone having to catch it.
    void QuerySent(const std::string& host, std::uint64_t nowMs);
    // The clock was switched off: the first refresh after it is switched on again asks anew.
    void ClockOff() { askAtSwitchOn_ = true; }
    void ReplyUsable(TDateTime serverTime, std::uint64_t receivedMs);
    void ReplyUnusable();

    // The value to show now: the latest usable reply carried forward, 0 when
    // the latest query had no usable reply, or nothing when no query has
    // answered yet (the readout keeps its text).
    std::optional<TDateTime> Shown(std::uint64_t nowMs) const;
    std::uint64_t SpacingMs() const { return spacingMs_; }

private:
    enum class TLatest { kNothing, kUsable, kUnusable };

    std::uint64_t minSpacingMs_;
    std::optional<std::string> host_;
    std::uint64_t sentMs_ = 0;
    bool askAtSwitchOn_ = false;
    std::uint64_t spacingMs_;
    TLatest latest_ = TLatest::kNothing;
    TDateTime serverTime_ = 0;
    std::uint64_t receivedMs_ = 0;
};

} // namespace quorvel
