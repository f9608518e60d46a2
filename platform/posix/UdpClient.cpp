/*
 * POSIX sockets behind TIdUDPClient, with the descriptor carried in an intptr_t handle. A failing
 * call becomes EIdSocketError with the C library's text for errno, except an oversized send, which
 * becomes EIdPackageSizeTooBig. Sends and waits restart when a signal interrupts them, and a
 * receive polls with the caller's timeout before a non-blocking read.
 */
#include "platform/UdpClient.h"

#include "platform/posix/SocketErrorText.h"
#include "sntp/IdException.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel {
namespace {

[[noreturn]] void RaiseSocketError(int errorNumber) {
    throw EIdSocketError(errorNumber, SocketErrorText(errorNumber));
}

int Descriptor(std::intptr_t socketHandle) {
    return static_cast<int>(socketHandle);
}

} // namespace

std::intptr_t TIdUDPClient::OpenSocket() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        RaiseSocketError(errno);
    }
    return fd;
}

// Port 0 lets the kernel pick a free port; failure is returned as false rather than thrown.
bool TIdUDPClient::BindToAnyPort(std::intptr_t socket) {
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = 0;
    return ::bind(Descriptor(socket), reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0;
}

void TIdUDPClient::CloseSocket(std::intptr_t socket) {
    ::close(Descriptor(socket));
}

void TIdUDPClient::SetBroadcastOption(std::intptr_t socket, bool enabled) {
    const int on = enabled ? 1 : 0;
    if (::setsockopt(Descriptor(socket), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        RaiseSocketError(errno);
    }
}

std::size_t TIdUDPClient::SendDatagram(std::intptr_t socket, TIPv4Address address,
                                       std::uint16_t port, std::span<const std::uint8_t> buffer) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // The address is held in host order and the port is a host number, so both are converted to
    // network order.
    to.sin_addr.s_addr = htonl(address.hostOrder);
    to.sin_port = htons(port);
    ssize_t sent = 0;
    do {
        sent = ::sendto(Descriptor(socket), buffer.data(), buffer.size(), 0,
                        reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        // errno is saved before the size test so the value raised is the one the send set.
        const int errorNumber = errno;
        if (errorNumber == EMSGSIZE) {
            throw EIdPackageSizeTooBig();
        }
        RaiseSocketError(errorNumber);
    }
    return static_cast<std::size_t>(sent);
}

std::optional<std::size_t> TIdUDPClient::ReceiveDatagram(std::intptr_t socket,
                                                         std::span<std::uint8_t> buffer,
                                                         int timeoutMs, TIPv4Address& peerAddress,
                                                         std::uint16_t& peerPort) {
    const int fd = Descriptor(socket);
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        // An interrupted poll restarts with the whole timeoutMs again.
        const int ready = ::poll(&readable, 1, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            RaiseSocketError(errno);
        }
        if (ready == 0) {
            // A timeout gives no value, which keeps it apart from an empty datagram, which gives
            // 0.
            return std::nullopt;
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // Non-blocking read: a datagram that poll saw may still be dropped
        // (a bad checksum), and then we go back to waiting instead of hanging.
        const ssize_t received = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                            reinterpret_cast<sockaddr*>(&from), &fromLength);
        // A datagram longer than the buffer is cut to fit, and received is the number of bytes
        // copied.
        if (received < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                continue;
            }
            RaiseSocketError(errno);
        }
        // The peer outputs are written only when a datagram has arrived.
        peerAddress = TIPv4Address{ntohl(from.sin_addr.s_addr)};
        peerPort = ntohs(from.sin_port);
        return static_cast<std::size_t>(received);
    }
}

} // namespace quorvel
