#pragma once

#include "net/ReceiveWait.h"
#include "platform/DatagramSocket.h"
#include "platform/IPv4Address.h"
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
// closed by deactivation or destruction. The system's socket calls come
// through IDatagramSocket; what they report becomes the design's errors here.
class TIdUDPClient {
public:
    TIdUDPClient(IResolver& resolver, IDatagramSocket& sockets);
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
    // The two halves of SendBuffer, for a sender whose datagram must leave
    // right after it is made: the lookup and the opening, which may take a
    // while, then the send to the address they gave.
    TIPv4Address PrepareSend();
    void SendBufferTo(TIPv4Address address, std::span<const std::uint8_t> buffer);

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

    IResolver& FResolver;
    IDatagramSocket& FSockets;
    std::string FHost;
    std::uint16_t FPort = 0;
    int FReceiveTimeout = kNoReceiveLimit;
    bool FBroadcastEnabled = false;
    TSocketHandle FSocket = kNoSocket;
};

} // namespace quorvel
