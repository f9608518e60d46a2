/*
 * Datagram sockets on Winsock 2. Open starts Winsock when needed, and handles stay plain
 * TSocketHandle values that the caller releases with Close.
 */
#pragma once

#include "platform/DatagramSocket.h"

namespace quorvel {

// Winsock 2: select for the wait, recvfrom for the read.
class TWinsockDatagramSocket final : public IDatagramSocket {
public:
    TSystemResult<TSocketHandle> Open(TAddressFamily family) override;
    TSystemResult<void> BindToAnyPort(TSocketHandle socket, TAddressFamily family) override;
    void Close(TSocketHandle socket) override;
    TSystemResult<void> SetBroadcast(TSocketHandle socket, bool enabled) override;
    TSystemResult<std::size_t> SendTo(TSocketHandle socket, const TIPAddress& address,
                                      std::uint16_t port,
                                      std::span<const std::uint8_t> buffer) override;
    // Waits with select on all the given sockets at once and returns the first datagram read. A
    // longer datagram is cut to the buffer.
    TSystemResult<TReceivedDatagram> ReceiveFrom(std::span<const TSocketHandle> sockets,
                                                 std::span<std::uint8_t> buffer,
                                                 int timeoutMs) override;
};

} // namespace quorvel
