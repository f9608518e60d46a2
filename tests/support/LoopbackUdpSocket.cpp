#include "tests/support/LoopbackUdpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quorvel::test {
namespace {

constexpr std::size_t kLargestDatagram = 65'536;

sockaddr_in SocketAddress(TIPv4Address address, std::uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl(address.hostOrder);
    result.sin_port = htons(port);
    return result;
}

} // namespace

TLoopbackUdpSocket::TLoopbackUdpSocket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) {
        throw std::runtime_error("socket");
    }
    const sockaddr_in any = SocketAddress(kLoopback, 0);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        ::close(fd_);
        throw std::runtime_error("bind");
    }
    port_ = ntohs(bound.sin_port);
}

TLoopbackUdpSocket::~TLoopbackUdpSocket() {
    ::close(fd_);
}

void TLoopbackUdpSocket::SendTo(std::span<const std::uint8_t> bytes, std::uint16_t port,
                                TIPv4Address address) {
    const sockaddr_in to = SocketAddress(address, port);
    if (::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("sendto");
    }
}

std::optional<TDatagram> TLoopbackUdpSocket::Receive(int timeoutMs) {
    pollfd readable{fd_, POLLIN, 0};
    if (::poll(&readable, 1, timeoutMs) != 1) {
        return std::nullopt;
    }
    TDatagram datagram;
    datagram.bytes.resize(kLargestDatagram);
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t received = ::recvfrom(fd_, datagram.bytes.data(), datagram.bytes.size(), 0,
                                        reinterpret_cast<sockaddr*>(&from), &length);
    if (received < 0) {
        return std::nullopt;
    }
    datagram.bytes.resize(static_cast<std::size_t>(received));
    datagram.address = TIPv4Address{ntohl(from.sin_addr.s_addr)};
    datagram.port = ntohs(from.sin_port);
    return datagram;
}

} // namespace quorvel::test
