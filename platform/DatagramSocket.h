#pragma once

#include "platform/IPAddress.h"
#include "platform/SystemResult.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvel {

// A file descriptor or a Winsock SOCKET: both fit, and both systems use -1
// (INVALID_SOCKET) for none.
using TSocketHandle = std::intptr_t;
inline constexpr TSocketHandle kNoSocket = -1;
// What a readiness wait is given for "no limit".
inline constexpr int kReadinessNoLimitMs = -1;

struct TReceivedDatagram {
    std::size_t size = 0;
    TIPAddress sender;
    std::uint16_t senderPort = 0;
};

// The system's UDP sockets, one family each, by handle. Each call says what
// the system said; none raises.
class IDatagramSocket {
public:
    virtual ~IDatagramSocket() = default;

    // On a system without that family, the error's kind is FamilyNotSupported.
    // An IPv6 socket takes IPv6 alone, so that what comes from an IPv4 sender
    // arrives on the IPv4 socket alone, on every system alike.
    virtual TSystemResult<TSocketHandle> Open(TAddressFamily family) = 0;
    // To any local address of the socket's family, on a port the system picks.
    virtual TSystemResult<void> BindToAnyPort(TSocketHandle socket, TAddressFamily family) = 0;
    virtual void Close(TSocketHandle socket) = 0;
    virtual TSystemResult<void> SetBroadcast(TSocketHandle socket, bool enabled) = 0;
    // To an address of the socket's family: how many bytes went out as one datagram.
    virtual TSystemResult<std::size_t> SendTo(TSocketHandle socket, const TIPAddress& address,
                                              std::uint16_t port,
                                              std::span<const std::uint8_t> buffer) = 0;
    // Waits at most timeoutMs (kReadinessNoLimitMs: as long as it takes) for
    // one datagram on any of the sockets and reads at most buffer.size()
    // bytes of it into the start of buffer. Nothing in time is the error of
    // kind TimedOut.
    virtual TSystemResult<TReceivedDatagram> ReceiveFrom(std::span<const TSocketHandle> sockets,
                                                         std::span<std::uint8_t> buffer,
                                                         int timeoutMs) = 0;
};

} // namespace quorvel
