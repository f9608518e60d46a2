#include "tests/support/LoopbackUdpSocket.h"

#ifdef _WIN32
#include "platform/win32/Winsock.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <stdexcept>

namespace quorvel::test {
namespace {

// The few places where Winsock and POSIX sockets differ.
#ifdef _WIN32
using TSocket = SOCKET;
using TLength = int;
using TCount = int;
void CloseSocket(TSocket s) {
    ::closesocket(s);
}
int WaitReadable(TSocket s, int timeoutMs) {
    WSAPOLLFD readable{s, POLLRDNORM, 0};
    return ::WSAPoll(&readable, 1, timeoutMs);
}
TSocket OpenSocket() {
    if (EnsureWinsockStarted()) {
        throw std::runtime_error("Winsock did not start");
    }
    return ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
}
bool IsSocket(TSocket s) {
    return s != INVALID_SOCKET;
}
#else
using TSocket = int;
using TLength = socklen_t;
using TCount = std::size_t;
void CloseSocket(TSocket s) {
    ::close(s);
}
int WaitReadable(TSocket s, int timeoutMs) {
    pollfd readable{s, POLLIN, 0};
    return ::poll(&readable, 1, timeoutMs);
}
TSocket OpenSocket() {
    return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}
bool IsSocket(TSocket s) {
    return s >= 0;
}
#endif

constexpr std::size_t kLargestDatagram = 65'536;

sockaddr_in SocketAddress(TIPv4Address address, std::uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl(address.hostOrder);
    result.sin_port = htons(port);
    return result;
}

} // namespace

TLoopbackUdpSocket::TLoopbackUdpSocket() {
    const TSocket s = OpenSocket();
    if (!IsSocket(s)) {
        throw std::runtime_error("socket");
    }
    fd_ = static_cast<std::intptr_t>(s);
    const sockaddr_in any = SocketAddress(kLoopback, 0);
    sockaddr_in bound{};
    TLength length = sizeof bound;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        CloseSocket(s);
        throw std::runtime_error("bind");
    }
    port_ = ntohs(bound.sin_port);
}

TLoopbackUdpSocket::~TLoopbackUdpSocket() {
    CloseSocket(static_cast<TSocket>(fd_));
}

void TLoopbackUdpSocket::SendTo(std::span<const std::uint8_t> bytes, std::uint16_t port,
                                TIPv4Address address) {
    const sockaddr_in to = SocketAddress(address, port);
    const auto sent = ::sendto(
        static_cast<TSocket>(fd_), reinterpret_cast<const char*>(bytes.data()),
        static_cast<TCount>(bytes.size()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent < 0 || static_cast<std::size_t>(sent) != bytes.size()) {
        throw std::runtime_error("sendto");
    }
}

std::optional<TDatagram> TLoopbackUdpSocket::Receive(int timeoutMs) {
    if (WaitReadable(static_cast<TSocket>(fd_), timeoutMs) != 1) {
        return std::nullopt;
    }
    TDatagram datagram;
    datagram.bytes.resize(kLargestDatagram);
    sockaddr_in from{};
    TLength length = sizeof from;
    const auto received = ::recvfrom(
        static_cast<TSocket>(fd_), reinterpret_cast<char*>(datagram.bytes.data()),
        static_cast<TCount>(datagram.bytes.size()), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (received < 0) {
        return std::nullopt;
    }
    datagram.bytes.resize(static_cast<std::size_t>(received));
    datagram.address = TIPv4Address{ntohl(from.sin_addr.s_addr)};
    datagram.port = ntohs(from.sin_port);
    return datagram;
}

} // namespace quorvel::test
