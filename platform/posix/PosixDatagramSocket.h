/*
 * Declares the POSIX datagram socket behind IDatagramSocket. A caller opens a socket, binds it to
 * any free port, may enable broadcast, sends to an IPv4 address and port, receives within a
 * millisecond timeout, and closes it.
 */
#pragma once

#include "platform/DatagramSocket.h"

namespace quorvel {

// BSD sockets: poll for the wait, a non-blocking recvfrom for the read.
class TPosixDatagramSocket final : public IDatagramSocket {
public:
    TSystemResult<TSocketHandle> Open() override;
    bool BindToAnyPort(TSocketHandle socket) override;
    void Close(TSocketHandle socket) override;
    TSystemFailure SetBroadcast(TSocketHandle socket, bool enabled) override;
    TSystemResult<std::size_t> SendTo(TSocketHandle socket, TIPv4Address address,
                                      std::uint16_t port,
                                      std::span<const std::uint8_t> buffer) override;
    // The result may hold an empty optional rather than a datagram, for the case the
    // implementation chooses.
    TSystemResult<std::optional<TReceivedDatagram>>
    ReceiveFrom(TSocketHandle socket, std::span<std::uint8_t> buffer, int timeoutMs) override;
};

} // namespace quorvel
