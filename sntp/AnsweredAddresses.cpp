/*
 * One mutex guards the host-to-address map, so every call may come from any thread.
 */
#include "sntp/AnsweredAddresses.h"

namespace quorvel {

std::optional<TIPAddress> TAnsweredAddresses::For(const std::string& host) const {
    const std::lock_guard lock(mutex_);
    const auto found = answered_.find(host);
    return found == answered_.end() ? std::nullopt : std::optional(found->second);
}

void TAnsweredAddresses::Answered(const std::string& host, const TIPAddress& address) {
    const std::lock_guard lock(mutex_);
    answered_.insert_or_assign(host, address);
}

void TAnsweredAddresses::Silent(const std::string& host, const TIPAddress& address) {
    const std::lock_guard lock(mutex_);
    const auto found = answered_.find(host);
    // Erasing only while the stored address still matches keeps an answer recorded meanwhile, for
    // another address, from being lost.
    if (found != answered_.end() && found->second == address) {
        answered_.erase(found);
    }
}

} // namespace quorvel
