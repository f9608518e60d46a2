#pragma once

#include "nts/AesSivCmac.h"
#include "platform/DatagramSocket.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace quorvel {

// A TLS 1.3 client over a connected stream socket, for the NTS key exchange:
// ALPN "ntske/1", the server's certificate checked against the system's
// trusted roots (SSL_CERT_FILE and SSL_CERT_DIR where set) and against the
// host name. Every failure raises ENtsError with its reason in words.
class TTlsConnection {
public:
    // Shakes hands at once. The socket stays the caller's.
    TTlsConnection(TSocketHandle socket, const std::string& host);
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
    std::unique_ptr<TState> state_;
    std::string host_;
};

} // namespace quorvel
