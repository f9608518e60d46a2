/*
 * Gives tests a real UDP socket on a loopback address at a port the system picks, with the few
 * Winsock and POSIX differences kept in helpers above the class. The constructor opens, binds and
 * reads back the port, and closes the socket if either step fails. SendTo always aims at the
 * socket's own address, and Receive reads one datagram only after waiting for the socket to become
 * readable. The handle is stored in fd_ as an integer wide enough for either platform and is
 * closed by the destructor.
 */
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

#include "platform/SocketAddressConversion.h"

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
// Returns 1 once the socket has data, 0 on timeout and a negative value on error; Receive treats
// only 1 as success.
int WaitReadable(TSocket s, int timeoutMs) {
    WSAPOLLFD readable{s, POLLRDNORM, 0};
    return ::WSAPoll(&readable, 1, timeoutMs);
}
TSocket OpenSocket(int family) {
    if (!EnsureWinsockStarted().Ok()) {
        throw std::runtime_error("Winsock did not start");
    }
    return ::socket(family, SOCK_DGRAM, IPPROTO_UDP);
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
TSocket OpenSocket(int family) {
    // SOCK_CLOEXEC keeps the descriptor from passing into processes started with exec.
    return ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}
bool IsSocket(TSocket s) {
    return s >= 0;
}
#endif

// UDP lengths fit in 16 bits, so a buffer of this size takes any datagram whole.
constexpr std::size_t kLargestDatagram = 65'536;

} // namespace

TLoopbackUdpSocket::TLoopbackUdpSocket(TIPAddress address) : address_(address) {
    const TSocket s = OpenSocket(SystemFamily(address.family));
    if (!IsSocket(s)) {
        throw std::runtime_error("socket");
    }
    fd_ = static_cast<std::intptr_t>(s);
    // Port 0 lets the system pick a free port, which getsockname then reports.
    const TSocketAddress here = ToSocketAddress(address, 0);
    sockaddr_storage bound{};
    TLength length = sizeof bound;
    if (::bind(s, here.Pointer(), static_cast<TLength>(here.length)) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        // A constructor that throws runs no destructor, so the socket must be closed here.
        CloseSocket(s);
        throw std::runtime_error("bind");
    }
    port_ = FromSocketAddress(bound)->port;
}

TLoopbackUdpSocket::~TLoopbackUdpSocket() {
    CloseSocket(static_cast<TSocket>(fd_));
}

void TLoopbackUdpSocket::SendTo(std::span<const std::uint8_t> bytes, std::uint16_t port) {
    const TSocketAddress to = ToSocketAddress(address_, port);
    const auto sent = ::sendto(
        static_cast<TSocket>(fd_), reinterpret_cast<const char*>(bytes.data()),
        static_cast<TCount>(bytes.size()), 0, to.Pointer(), static_cast<TLength>(to.length));
    // A short send counts as a failure as well as an error.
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
    sockaddr_storage from{};
    TLength length = sizeof from;
    const auto received = ::recvfrom(
        static_cast<TSocket>(fd_), reinterpret_cast<char*>(datagram.bytes.data()),
        static_cast<TCount>(datagram.bytes.size()), 0, reinterpret_cast<sockaddr*>(&from), &length);
    const std::optional<TAddressAndPort> sender = FromSocketAddress(from);
    if (received < 0 || !sender) {
        return std::nullopt;
    }
    // Trims the buffer to what arrived, so a 12-byte datagram leaves bytes with size 12.
    datagram.bytes.resize(static_cast<std::size_t>(received));
    datagram.address = sender->address;
    datagram.port = sender->port;
    return datagram;
}

} // namespace quorvel::test
