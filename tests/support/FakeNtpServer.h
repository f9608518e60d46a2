#pragma once

#include "sntp/NtpMessage.h"
#include "tests/support/LoopbackUdpSocket.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel::test {

struct TReceivedRequest {
    std::vector<std::uint8_t> bytes;
    std::uint16_t clientPort = 0;
    // The request's transmit timestamp, which a true reply echoes.
    TNtpTimestamp Transmit() const;
};

// What a reply says besides the originate timestamp it echoes.
struct TReplyContent {
    std::uint8_t byte0 = 0x1C; // leap indicator 0, version 3, mode 4 (server)
    std::uint8_t stratum = 2;
    // 16.16 fixed-point seconds.
    std::uint32_t rootDelay = 0;
    std::uint32_t rootDispersion = 0;
    std::uint32_t referenceId = 0;
    TNtpTimestamp receive{0xE000'0000, 0};
    TNtpTimestamp transmit{0xE000'0000, 0x4000'0000};
};

std::vector<std::uint8_t> MakeReply(TNtpTimestamp originate, const TReplyContent& content);

// A time server on 127.0.0.1 (or ::1) and a port of its own that answers
// however a test says: with any bytes, late, twice, from another port or not
// at all.
// Driven step by step with NextRequest/Send, or by a responder in a thread.
class TFakeNtpServer {
public:
    using TResponder = std::function<void(const TReceivedRequest&, TFakeNtpServer&)>;

    // Raises std::runtime_error where the address cannot be bound.
    explicit TFakeNtpServer(TIPAddress address = kLoopback) : socket_(address), other_(address) {}
    ~TFakeNtpServer() { Stop(); }

    std::uint16_t Port() const { return socket_.Port(); }
    std::uint16_t OtherPort() const { return other_.Port(); }

    std::optional<TReceivedRequest> NextRequest(int timeoutMs);
    void Send(std::span<const std::uint8_t> bytes, std::uint16_t clientPort);
    void SendFromOtherPort(std::span<const std::uint8_t> bytes, std::uint16_t clientPort);

    // Answers every request with the responder until Stop.
    void Serve(TResponder responder);
    void Stop();
    std::vector<TReceivedRequest> Requests() const;

private:
    TLoopbackUdpSocket socket_;
    TLoopbackUdpSocket other_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<TReceivedRequest> requests_;
};

} // namespace quorvel::test
