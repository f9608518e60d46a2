/*
 * Races connections to a name's addresses: HappyEyeballsOrder interleaves the families, and each
 * Next call begins attempts on schedule, waits for any to become writable and hands out the first
 * that completes. Sockets still connecting stay in connecting_ across calls, begun_ records the
 * address of every begun socket for AddressOf, and lastError_ keeps the most recent failure for
 * when the race is lost.
 */
#include "nts/ConnectionRace.h"

#include <algorithm>

namespace quorvel {

std::vector<TIPAddress> HappyEyeballsOrder(const std::vector<TIPAddress>& addresses) {
    std::vector<TIPAddress> v6;
    std::vector<TIPAddress> v4;
    for (const TIPAddress& address : addresses) {
        (address.family == TAddressFamily::IPv6 ? v6 : v4).push_back(address);
    }
    std::vector<TIPAddress> ordered;
    // With no IPv6 the IPv4 list goes first and the empty list second, so the order is the
    // resolver's; given v4a, v6a, v6b, v4b the result is v6a, v4a, v6b, v4b.
    const std::vector<TIPAddress>& first = v6.empty() ? v4 : v6;
    const std::vector<TIPAddress>& second = v6.empty() ? v6 : v4;
    for (std::size_t i = 0; i < std::max(first.size(), second.size()); ++i) {
        if (i < first.size()) {
            ordered.push_back(first[i]);
        }
        if (i < second.size()) {
            ordered.push_back(second[i]);
        }
    }
    return ordered;
}

// nextBeginMs_ starts at the present, so the first Next begins the first address without waiting.
TConnectionRace::TConnectionRace(const std::vector<TIPAddress>& addresses, std::uint16_t port,
                                 IStreamConnector& connector, IMonotonicClock& clock,
                                 std::int64_t deadlineMs)
    : addresses_(HappyEyeballsOrder(addresses)), port_(port), connector_(connector), clock_(clock),
      deadlineMs_(deadlineMs), nextBeginMs_(clock.NowMs()) {}

TConnectionRace::~TConnectionRace() {
    for (const TSocketHandle socket : connecting_) {
        connector_.Close(socket);
    }
}

void TConnectionRace::BeginNext(std::int64_t nowMs) {
    // An address the system refuses at once gives way to the next at once.
    while (nextAddress_ < addresses_.size()) {
        const TIPAddress& address = addresses_[nextAddress_++];
        const TSystemResult<TSocketHandle> begun = connector_.BeginConnect(address, port_);
        if (begun.Ok()) {
            connecting_.push_back(begun.Value());
            begun_.emplace_back(begun.Value(), address);
            // A begun attempt sets when the next may start: one begun at 1000 ms lets the next
            // begin at 1250.
            nextBeginMs_ = nowMs + kConnectionAttemptDelayMs;
            return;
        }
        lastError_ = begun.Error();
    }
}

std::optional<TIPAddress> TConnectionRace::AddressOf(TSocketHandle socket) const {
    // A closed socket's handle may come again for a later attempt: the latest counts.
    for (auto begun = begun_.rbegin(); begun != begun_.rend(); ++begun) {
        if (begun->first == socket) {
            return begun->second;
        }
    }
    return std::nullopt;
}

std::optional<TSocketHandle> TConnectionRace::Next(TLost& lost) {
    for (;;) {
        std::int64_t nowMs = clock_.NowMs();
        if (nowMs >= deadlineMs_) {
            lost.lastError.reset();
            return std::nullopt;
        }
        if (nextAddress_ < addresses_.size() && (connecting_.empty() || nowMs >= nextBeginMs_)) {
            BeginNext(nowMs);
        }
        // BeginNext stops without beginning one only when the addresses run out, so nothing
        // connecting here means every address has failed.
        if (connecting_.empty()) {
            lost.lastError = lastError_;
            return std::nullopt;
        }
        // The wait ends at the deadline or when the next address is due, whichever is sooner. A
        // wait that ends with nothing ready changes nothing, and the loop checks again.
        std::int64_t waitUntilMs = deadlineMs_;
        if (nextAddress_ < addresses_.size()) {
            waitUntilMs = std::min(waitUntilMs, nextBeginMs_);
        }
        const TSystemResult<std::vector<std::size_t>> ready = connector_.Wait(
            connecting_, TStreamWait::Writable, static_cast<int>(waitUntilMs - nowMs));
        if (!ready.Ok()) {
            lost.lastError = ready.Error();
            return std::nullopt;
        }
        std::optional<TSocketHandle> winner;
        std::vector<TSocketHandle> stillConnecting;
        for (std::size_t i = 0; i < connecting_.size(); ++i) {
            const TSocketHandle socket = connecting_[i];
            // Once a winner is found, other ready sockets are kept rather than checked, so a later
            // Next can hand them out.
            if (std::find(ready.Value().begin(), ready.Value().end(), i) == ready.Value().end() ||
                winner) {
                stillConnecting.push_back(socket);
                continue;
            }
            const TSystemResult<TSocketHandle> made = connector_.Connected(socket);
            if (made.Ok()) {
                winner = socket;
            } else {
                lastError_ = made.Error();
                connector_.Close(socket);
            }
        }
        connecting_ = std::move(stillConnecting);
        if (winner) {
            return winner;
        }
        // Every attempt so far failed: the next need not wait its turn.
        if (connecting_.empty()) {
            nextBeginMs_ = clock_.NowMs();
        }
    }
}

} // namespace quorvel
