/*
 * Builds NTP replies and runs a loopback time server for tests. Every request it receives is
 * recorded under a mutex. A test can drive it step by step with `NextRequest` and `Send`, or call
 * `Serve` to answer from a background thread until `Stop`.
 */
#include "tests/support/FakeNtpServer.h"

#include <algorithm>

namespace quorvel::test {
namespace {

// This is the serve thread's receive timeout, so `Stop` waits about this long, plus any responder
// run, for the loop to see the flag.
constexpr int kServePollMs = 10;

// Writes the seconds and then the fraction as two big-endian 32-bit words, eight bytes from
// `offset`.
void WriteTimestamp(TNtpMessage& message, std::size_t offset, TNtpTimestamp timestamp) {
    WriteBigEndian32(message, offset, timestamp.seconds);
    WriteBigEndian32(message, offset + 4, timestamp.fraction);
}

} // namespace

TNtpTimestamp TReceivedRequest::Transmit() const {
    TNtpMessage message{};
    // Copies into a zeroed message at most its size, so a short request reads zeros where bytes
    // are missing and extra bytes are ignored.
    std::copy_n(bytes.begin(), std::min(bytes.size(), message.size()), message.begin());
    return ReadNtpReply(message).transmit;
}

std::vector<std::uint8_t> MakeReply(TNtpTimestamp originate, const TReplyContent& content) {
    // Every field not set below stays zero.
    TNtpMessage message{};
    message[kNtpModeVersionLeapOffset] = content.byte0;
    message[kNtpStratumOffset] = content.stratum;
    WriteBigEndian32(message, kNtpRootDelayOffset, content.rootDelay);
    WriteBigEndian32(message, kNtpRootDispersionOffset, content.rootDispersion);
    WriteBigEndian32(message, kNtpReferenceIdOffset, content.referenceId);
    WriteTimestamp(message, kNtpOriginateSecondsOffset, originate);
    WriteTimestamp(message, kNtpReceiveSecondsOffset, content.receive);
    WriteTimestamp(message, kNtpTransmitSecondsOffset, content.transmit);
    return {message.begin(), message.end()};
}

std::optional<TReceivedRequest> TFakeNtpServer::NextRequest(int timeoutMs) {
    // No datagram within the timeout gives `nullopt`, and nothing is recorded.
    std::optional<TDatagram> datagram = socket_.Receive(timeoutMs);
    if (!datagram) {
        return std::nullopt;
    }
    TReceivedRequest request{std::move(datagram->bytes), datagram->port};
    // The lock is taken only after the receive, so `Requests` is never held up by a waiting
    // receive.
    const std::lock_guard lock(mutex_);
    requests_.push_back(request);
    return request;
}

void TFakeNtpServer::Send(std::span<const std::uint8_t> bytes, std::uint16_t clientPort) {
    socket_.SendTo(bytes, clientPort);
}

void TFakeNtpServer::SendFromOtherPort(std::span<const std::uint8_t> bytes,
                                       std::uint16_t clientPort) {
    // Replies from the second socket, so a client can be tested against a reply from an unexpected
    // port.
    other_.SendTo(bytes, clientPort);
}

void TFakeNtpServer::Serve(TResponder responder) {
    // Joins any earlier serve thread first. The flag is cleared only after that join, or the new
    // thread would exit at once.
    Stop();
    stop_ = false;
    thread_ = std::thread([this, responder = std::move(responder)] {
        while (!stop_) {
            if (const std::optional<TReceivedRequest> request = NextRequest(kServePollMs)) {
                // The responder runs on the serve thread and gets the server itself, so it can
                // reply through `Send` or `SendFromOtherPort`.
                responder(*request, *this);
            }
        }
    });
}

void TFakeNtpServer::Stop() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::vector<TReceivedRequest> TFakeNtpServer::Requests() const {
    const std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can inspect it while the serve thread keeps recording.
    return requests_;
}

} // namespace quorvel::test
