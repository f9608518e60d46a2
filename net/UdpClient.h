#pragma once

#include "net/ReceiveWait.h"
#include "platform/DatagramSocket.h"
#include "platform/IPAddress.h"
#include "platform/Resolver.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

// A datagram client over IPv4 and IPv6: a socket of each family the system
// has, opened together by the first send or by Active and closed together by
// deactivation or destruction. The system's socket calls come through
// IDatagramSocket; what they report becomes the design's errors here.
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
    bool Active() const;
    // Opening binds each socket to any local address on a port the system
    // picks. A family the system lacks (no IPv6, say) is left out, and only
    // its addresses fail to send. Activating an active client or
    // deactivating an inactive one does nothing.
    void SetActive(bool active);

    // Resolves Host now, opens the sockets if needed and sends the buffer as
    // one datagram to Host:Port, at the first of Host's addresses that takes
    // it. Returns the address it went to; raises the last address's error
    // when none took it.
    TIPAddress SendBuffer(std::span<const std::uint8_t> buffer);
    // The two halves of SendBuffer, for a sender whose datagram must leave
    // right after it is made: the lookup and the opening, which may take a
    // while, giving every address of Host in the resolver's order; then the
    // send to one of them.
    std::vector<TIPAddress> PrepareSend() { return PrepareSend(FHost); }
    void SendBufferTo(const TIPAddress& address, std::span<const std::uint8_t> buffer) {
        SendBufferTo(address, FPort, buffer);
    }
    // The same for another host and port than the settings'.
    std::vector<TIPAddress> PrepareSend(const std::string& host);
    void SendBufferTo(const TIPAddress& address, std::uint16_t port,
                      std::span<const std::uint8_t> buffer);

    // Waits for one datagram on either socket at most waitMs
    // (kUseReceiveTimeout: the ReceiveTimeout), reads at most buffer.size()
    // bytes of it into the start of buffer and returns how many, with its
    // sender. Empty when nothing came in time, so that an empty datagram, or
    // one from any port at all, is still told apart from silence.
    std::optional<std::size_t> ReceiveBuffer(std::span<std::uint8_t> buffer,
                                             TIPAddress& peerAddress, std::uint16_t& peerPort,
                                             int waitMs = kUseReceiveTimeout);

private:
    static constexpr std::size_t kFamilies = 2;

    void Open();
    void OpenFamily(TAddressFamily family);
    void Close();
    void ApplyBroadcast();
    std::vector<TSocketHandle> OpenSockets() const;

    IResolver& FResolver;
    IDatagramSocket& FSockets;
    std::string FHost;
    std::uint16_t FPort = 0;
    int FReceiveTimeout = kNoReceiveLimit;
    bool FBroadcastEnabled = false;
    // By family, IPv4 first; kNoSocket where none is open.
    std::array<TSocketHandle, kFamilies> FSocket{kNoSocket, kNoSocket};
    // Why the system gave no socket of a family, for the sends to it.
    std::array<std::optional<TSystemError>, kFamilies> FFamilyMissing;
};

} // namespace quorvel
