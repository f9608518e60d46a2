#pragma once

#include "nts/AesSivCmac.h"
#include "nts/NtsError.h"
#include "platform/DatagramSocket.h"
#include "platform/MonotonicClock.h"
#include "platform/StreamConnector.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace quorvel {

// A TLS 1.3 client over a connected socket that never blocks, for the NTS
// key exchange: ALPN "ntske/1", the server's certificate checked against the
// system's trusted roots (SSL_CERT_FILE and SSL_CERT_DIR where set) and
// against the host name. Every step, the handshake included, ends by the one
// deadline it is given, on the clock, however slowly the server sends.
// Every failure raises ENtsError with its reason.
class TTlsConnection {
public:
    struct TDeadline {
        IStreamConnector& waiter;
        IMonotonicClock& clock;
        std::int64_t atMs = 0;
    };

    // Shakes hands at once. The socket stays the caller's.
    TTlsConnection(TSocketHandle socket, const std::string& host, TDeadline deadline);
    ~TTlsConnection();
    TTlsConnection(const TTlsConnection&) = delete;
    TTlsConnection& operator=(const TTlsConnection&) = delete;

    void WriteAll(std::span<const std::uint8_t> bytes);
    // What came, up to buffer.size() bytes; 0 when the server closed.
    std::size_t ReadSome(std::span<std::uint8_t> buffer);
    // RFC 8915 section 5.1: a key of the AEAD algorithm for NTPv4 in one
    // direction, from the TLS exporter.
    TSivKey ExportNtsKey(bool serverToClient);

private:
    struct TState;
    [[noreturn]] void Fail(TNtsFailureReason reason, std::string detail = {}) const;
    // Waits as OpenSSL asked after result; false when it is a failure that
    // waiting cannot mend.
    bool AwaitRetry(int result, const char* during);

    std::unique_ptr<TState> state_;
    std::string host_;
    TSocketHandle socket_;
    TDeadline deadline_;
};

} // namespace quorvel
