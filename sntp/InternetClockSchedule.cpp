/*
 * Schedules queries to one host and keeps its latest reply: each send doubles the spacing, a
 * usable reply resets it, and QueryDue and Shown read that state against monotonic milliseconds.
 */
#include "sntp/InternetClockSchedule.h"

#include <algorithm>

namespace quorvel {

bool TInternetClockSchedule::QueryDue(const std::string& host, std::uint64_t nowMs) const {
    const std::uint64_t sinceMs = nowMs - sentMs_;
    return host_ != host || sinceMs >= spacingMs_ ||
           (askAtSwitchOn_ && sinceMs >= std::min(kSwitchOnFloorMs, minSpacingMs_));
}

void TInternetClockSchedule::QuerySent(const std::string& host, std::uint64_t nowMs) {
    if (host_ != host) {
        *this = TInternetClockSchedule{minSpacingMs_};
        host_ = host;
    }
    sentMs_ = nowMs;
    askAtSwitchOn_ = false;
    // The spacing grows 64 s, 128 s, and so on, up to minSpacing times kMaxBackOff, which is 1024
    // s by default.
    spacingMs_ = std::min(spacingMs_ * 2, minSpacingMs_ * kMaxBackOff);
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
    case TLatest::kUnusable:
        return 0.0;
    case TLatest::kUsable:
        break;
    }
    // Elapsed milliseconds are divided by a day's worth: 43,200,000 ms adds 0.5 day.
    return serverTime_ + static_cast<double>(nowMs - receivedMs_) / static_cast<double>(kMsPerDay);
}

} // namespace quorvel
