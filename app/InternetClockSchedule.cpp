/*
 * Keeps the query spacing for one internet time host and the clock it shows. Each query without a
 * usable reply doubles the spacing up to a cap, and a usable reply resets it to the minimum.
 * Changing host starts the schedule over. Shown advances the last usable server time by the
 * milliseconds passed since its reply.
 */
#include "app/InternetClockSchedule.h"

#include <algorithm>

namespace quorvel {

bool TInternetClockSchedule::QueryDue(const std::string& host, std::uint64_t nowMs) const {
    // A different host is always due at once. For the same host, the query is due once the current
    // spacing has passed since the last send.
    return host_ != host || nowMs - sentMs_ >= spacingMs_;
}

void TInternetClockSchedule::QuerySent(const std::string& host, std::uint64_t nowMs) {
    SyncQuerySent(host, nowMs);
    // With a 1,000 ms minimum, the spacing goes 2,000, 4,000 and so on, stopping at minSpacingMs_
    // times kMaxBackOff.
    spacingMs_ = std::min(spacingMs_ * 2, minSpacingMs_ * kMaxBackOff);
}

void TInternetClockSchedule::SyncQuerySent(const std::string& host, std::uint64_t nowMs) {
    // A new host gets a fresh schedule with the same minimum spacing, so no backoff or reply of
    // the old host carries over. The host is set after the reset, which would otherwise clear it.
    if (host_ != host) {
        *this = TInternetClockSchedule{minSpacingMs_};
        host_ = host;
    }
    sentMs_ = nowMs;
}

void TInternetClockSchedule::ReplyUsable(TDateTime serverTime, std::uint64_t receivedMs) {
    spacingMs_ = minSpacingMs_;
    latest_ = TLatest::kUsable;
    serverTime_ = serverTime;
    receivedMs_ = receivedMs;
}

void TInternetClockSchedule::ReplyUnusable() {
    latest_ = TLatest::kUnusable;
}

std::optional<TDateTime> TInternetClockSchedule::Shown(std::uint64_t nowMs) const {
    switch (latest_) {
    case TLatest::kNothing:
        return std::nullopt;
    // A zero time marks an unusable reply, distinct from the empty result of nothing heard yet.
    case TLatest::kUnusable:
        return 0.0;
    case TLatest::kUsable:
        break;
    }
    // Server time is in days, so elapsed milliseconds are divided by kMsPerDay: 43,200,000 ms
    // after the reply adds 0.5.
    return serverTime_ + static_cast<double>(nowMs - receivedMs_) / static_cast<double>(kMsPerDay);
}

} // namespace quorvel
