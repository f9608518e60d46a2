#pragma once

#include "platform/IPAddress.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorvel::test {

inline constexpr TIPAddress kLoopback = MakeIPv4Address(127, 0, 0, 1);
inline constexpr TIPAddress kLoopbackIPv6 = MakeIPv6Address({0, 0, 0, 0, 0, 0, 0, 1});

struct TDatagram {
    std::vector<std::uint8_t> bytes;
    TIPAddress address;
    std::uint16_t port = 0;
};

// A plain UDP socket on 127.0.0.1 (or ::1) and a port the system picks: the
// other end of every exchange in the tests, so no packet leaves the machine.
class TLoopbackUdpSocket {
public:
    // Raises std::runtime_error where the address cannot be bound: a system
    // without IPv6 has no ::1.
    explicit TLoopbackUdpSocket(TIPAddress address = kLoopback);
    ~TLoopbackUdpSocket();
    TLoopbackUdpSocket(const TLoopbackUdpSocket&) = delete;
    TLoopbackUdpSocket& operator=(const TLoopbackUdpSocket&) = delete;

    std::uint16_t Port() const { return port_; }
    // To the port on the socket's own address.
    void SendTo(std::span<const std::uint8_t> bytes, std::uint16_t port);
    // Waits at most timeoutMs for one datagram.
    std::optional<TDatagram> Receive(int timeoutMs);

private:
    TIPAddress address_;
    std::intptr_t fd_ = -1; // a file descriptor or a Winsock SOCKET
    std::uint16_t port_ = 0;
};

} // namespace quorvel::test
