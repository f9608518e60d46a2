#pragma once

#include "platform/DatagramSocket.h"
#include "tests/support/Fakes.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quorvel::test {

struct TSentDatagram {
    TIPAddress address;
    std::uint16_t port = 0;
    std::vector<std::uint8_t> bytes;
    // On the wait clock, when it went.
    std::int64_t atMs = 0;
};

// Sockets with no network behind them, for the client's choice of address:
// what is sent is recorded, what arrives is what the test queued, and every
// wait moves the wait clock on by as long as it lasted, so a query's time is
// the test's to read and costs none. A family can be missing, as on a
// system without IPv6, and a send to an address can fail.
class TScriptedDatagramSocket final : public IDatagramSocket {
public:
    // Called at every send that succeeds, to queue what the other end says.
    using TResponder = std::function<void(const TSentDatagram&, TScriptedDatagramSocket&)>;

    explicit TScriptedDatagramSocket(TFakeMonotonicClock& clock) : clock_(clock) {}

    void LackFamily(TAddressFamily family) { missing_.push_back(family); }
    void FailSendsTo(const TIPAddress& address, TSystemError error) {
        sendFailures_.emplace_back(address, std::move(error));
    }
    void OnSend(TResponder responder) { responder_ = std::move(responder); }
    // Arrives delayMs after now.
    void Deliver(std::vector<std::uint8_t> bytes, const TIPAddress& from, std::uint16_t port,
                 std::int64_t delayMs = 0) {
        queue_.push_back({from, port, std::move(bytes), clock_.NowMs() + delayMs});
    }

    const std::vector<TSentDatagram>& Sent() const { return sent_; }
    // The wait of every receive, in milliseconds, in turn.
    const std::vector<int>& Waits() const { return waits_; }

    TSystemResult<TSocketHandle> Open(TAddressFamily family) override {
        if (std::find(missing_.begin(), missing_.end(), family) != missing_.end()) {
            return TSystemError{97, "Address family not supported by protocol",
                                TSystemError::TKind::FamilyNotSupported};
        }
        return TSocketHandle{nextHandle_++};
    }
    TSystemResult<void> BindToAnyPort(TSocketHandle, TAddressFamily) override { return {}; }
    void Close(TSocketHandle) override {}
    TSystemResult<void> SetBroadcast(TSocketHandle, bool) override {
        ++broadcastSettings_;
        return {};
    }
    int BroadcastSettings() const { return broadcastSettings_; }

    TSystemResult<std::size_t> SendTo(TSocketHandle, const TIPAddress& address, std::uint16_t port,
                                      std::span<const std::uint8_t> buffer) override {
        for (const auto& [failing, error] : sendFailures_) {
            if (failing == address) {
                return error;
            }
        }
        sent_.push_back({address, port, {buffer.begin(), buffer.end()}, clock_.NowMs()});
        if (responder_) {
            responder_(sent_.back(), *this);
        }
        return buffer.size();
    }

    TSystemResult<TReceivedDatagram> ReceiveFrom(std::span<const TSocketHandle>,
                                                 std::span<std::uint8_t> buffer,
                                                 int timeoutMs) override {
        waits_.push_back(timeoutMs);
        const std::int64_t now = clock_.NowMs();
        auto first = queue_.end();
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            if ((timeoutMs == kReadinessNoLimitMs || it->atMs <= now + timeoutMs) &&
                (first == queue_.end() || it->atMs < first->atMs)) {
                first = it;
            }
        }
        if (first == queue_.end()) {
            if (timeoutMs == kReadinessNoLimitMs) {
                throw std::logic_error("a receive with no limit and nothing to come");
            }
            clock_.Advance(timeoutMs);
            return TSystemError{110, "Connection timed out", TSystemError::TKind::TimedOut};
        }
        if (first->atMs > now) {
            clock_.Advance(first->atMs - now);
        }
        const std::size_t size = std::min(buffer.size(), first->bytes.size());
        std::copy_n(first->bytes.begin(), size, buffer.begin());
        TReceivedDatagram received{size, first->address, first->port};
        queue_.erase(first);
        return received;
    }

private:
    TFakeMonotonicClock& clock_;
    std::vector<TAddressFamily> missing_;
    std::vector<std::pair<TIPAddress, TSystemError>> sendFailures_;
    TResponder responder_;
    std::vector<TSentDatagram> sent_;
    std::vector<TSentDatagram> queue_;
    std::vector<int> waits_;
    TSocketHandle nextHandle_ = 3;
    int broadcastSettings_ = 0;
};

} // namespace quorvel::test
