#include "platform/posix/PosixDatagramSocket.h"

#include "platform/posix/SocketErrorText.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel {
namespace {

TSystemError SystemError(int errorNumber) {
    return {errorNumber, SocketErrorText(errorNumber),
            errorNumber == EMSGSIZE ? TSystemError::TKind::MessageTooLong
                                    : TSystemError::TKind::Other};
}

int Descriptor(TSocketHandle socket) {
    return static_cast<int>(socket);
}

} // namespace

TSystemResult<TSocketHandle> TPosixDatagramSocket::Open() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return SystemError(errno);
    }
    return TSocketHandle{fd};
}

bool TPosixDatagramSocket::BindToAnyPort(TSocketHandle socket) {
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = 0;
    return ::bind(Descriptor(socket), reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0;
}

void TPosixDatagramSocket::Close(TSocketHandle socket) {
    ::close(Descriptor(socket));
}

TSystemFailure TPosixDatagramSocket::SetBroadcast(TSocketHandle socket, bool enabled) {
    const int on = enabled ? 1 : 0;
    if (::setsockopt(Descriptor(socket), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        return SystemError(errno);
    }
    return std::nullopt;
}

TSystemResult<std::size_t> TPosixDatagramSocket::SendTo(TSocketHandle socket, TIPv4Address address,
                                                        std::uint16_t port,
                                                        std::span<const std::uint8_t> buffer) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address.hostOrder);
    to.sin_port = htons(port);
    ssize_t sent = 0;
    do {
        sent = ::sendto(Descriptor(socket), buffer.data(), buffer.size(), 0,
                        reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        return SystemError(errno);
    }
    return static_cast<std::size_t>(sent);
}

TSystemResult<std::optional<TReceivedDatagram>>
TPosixDatagramSocket::ReceiveFrom(TSocketHandle socket, std::span<std::uint8_t> buffer,
                                  int timeoutMs) {
    const int fd = Descriptor(socket);
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return SystemError(errno);
        }
        if (ready == 0) {
            return std::optional<TReceivedDatagram>{};
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // Non-blocking read: a datagram that poll saw may still be dropped
        // (a bad checksum), and then we go back to waiting instead of hanging.
        const ssize_t received = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                            reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                continue;
            }
            return SystemError(errno);
        }
        return std::optional<TReceivedDatagram>{
            TReceivedDatagram{static_cast<std::size_t>(received),
                              TIPv4Address{ntohl(from.sin_addr.s_addr)}, ntohs(from.sin_port)}};
    }
}

} // namespace quorvel
