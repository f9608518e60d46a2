#pragma once

#include "platform/IPv4Address.h"
#include "platform/ReceiveWait.h"
#include "platform/Resolver.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace quorvel {

enum class TIdIPVersion { Id_IPv4, Id_IPv6 };

// A datagram client: one socket, opened by the first send or by Active and
// closed by deactivation or destruction. The socket layer lives in
// platform/<os>/UdpClient.cpp; this header holds no type of any OS.
class TIdUDPClient {
public:
    explicit TIdUDPClient(IResolver& resolver);
    virtual ~TIdUDPClient();
    TIdUDPClient(const TIdUDPClient&) = delete;
    TIdUDPClient& operator=(const TIdUDPClient&) = delete;

    const std::string& Host() const { return FHost; }
    // Resolved at the next send, so the socket stays as it is.
    void SetHost(std::string host) { FHost = std::move(host); }
    std::uint16_t Port() const { return FPort; }
    void SetPort(std::uint16_t port) { FPort = port; }
    // Milliseconds; 0, -1 and -2 mean no limit. See ReceiveInterval.
    int ReceiveTimeout() const { return FReceiveTimeout; }
    void SetReceiveTimeout(int timeoutMs) { FReceiveTimeout = timeoutMs; }
    bool BroadcastEnabled() const { return FBroadcastEnabled; }
    // Applies to an open socket at once, and to every socket opened later.
    void SetBroadcastEnabled(bool enabled);
    // Only IPv4 is spoken; the servers we ask all have IPv4 addresses.
    TIdIPVersion IPVersion() const { return TIdIPVersion::Id_IPv4; }
    bool Active() const;
    // Opening binds to any local address on a port the system picks;
    // activating an active client or deactivating an inactive one does nothing.
    void SetActive(bool active);

    // Resolves Host now, opens the socket if needed and sends the buffer as
    // one datagram to Host:Port. Returns the address it went to.
    TIPv4Address SendBuffer(std::span<const std::uint8_t> buffer);

    // A datagram client never connects to its server, so it never
    // disconnects either: a handler may be given, and nothing calls it.
    std::function<void()> OnDisconnected;

    // Waits for one datagram at most waitMs (kUseReceiveTimeout: the
    // ReceiveTimeout), reads at most buffer.size() bytes of it into the start
    // of buffer and returns how many, with its sender. Empty when nothing came
    // in time, so that an empty datagram, or one from any port at all, is
    // still told apart from silence.
    std::optional<std::size_t> ReceiveBuffer(std::span<std::uint8_t> buffer,
                                             TIPv4Address& peerAddress, std::uint16_t& peerPort,
                                             int waitMs = kUseReceiveTimeout);

private:
    void Open();
    void Close();
    void ApplyBroadcast();

    // The system's socket layer, in platform/<os>/UdpClient.cpp; the rules
    // above it are the same everywhere. Each raises the design's errors.
    static std::intptr_t OpenSocket();
    static bool BindToAnyPort(std::intptr_t socket);
    static void CloseSocket(std::intptr_t socket);
    static void SetBroadcastOption(std::intptr_t socket, bool enabled);
    static std::size_t SendDatagram(std::intptr_t socket, TIPv4Address address, std::uint16_t port,
                                    std::span<const std::uint8_t> buffer);
    // timeoutMs as ReadinessTimeoutMs gives it; empty when nothing came.
    static std::optional<std::size_t> ReceiveDatagram(std::intptr_t socket,
                                                      std::span<std::uint8_t> buffer, int timeoutMs,
                                                      TIPv4Address& peerAddress,
                                                      std::uint16_t& peerPort);

    IResolver& FResolver;
    std::string FHost;
    std::uint16_t FPort = 0;
    int FReceiveTimeout = kNoReceiveLimit;
    bool FBroadcastEnabled = false;
    // A file descriptor or a Winsock SOCKET; both fit, and both backends
    // use -1 (INVALID_SOCKET) for none.
    std::intptr_t FSocket = -1;
};

} // namespace quorvel
