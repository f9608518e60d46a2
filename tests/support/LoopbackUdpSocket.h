#pragma once

#include "platform/IPv4Address.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorvel::test {

inline constexpr TIPv4Address kLoopback = MakeIPv4Address(127, 0, 0, 1);

struct TDatagram {
    std::vector<std::uint8_t> bytes;
    TIPv4Address address;
    std::uint16_t port = 0;
};

// A plain UDP socket on 127.0.0.1 and a port the system picks: the other
// end of every exchange in the tests, so no packet leaves the machine.
class TLoopbackUdpSocket {
public:
    TLoopbackUdpSocket();
    ~TLoopbackUdpSocket();
    TLoopbackUdpSocket(const TLoopbackUdpSocket&) = delete;
    TLoopbackUdpSocket& operator=(const TLoopbackUdpSocket&) = delete;

    std::uint16_t Port() const { return port_; }
    void SendTo(std::span<const std::uint8_t> bytes, std::uint16_t port,
                TIPv4Address address = kLoopback);
    // Waits at most timeoutMs for one datagram.
    std::optional<TDatagram> Receive(int timeoutMs);

private:
    std::intptr_t fd_ = -1; // a file descriptor or a Winsock SOCKET
    std::uint16_t port_ = 0;
};

} // namespace quorvel::test
