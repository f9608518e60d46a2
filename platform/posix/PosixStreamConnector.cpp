/*
 * Connects over TCP without blocking, in steps. BeginConnect starts the handshake on a
 * non-blocking socket. Wait polls sockets for readable or writable. Connected reads the socket's
 * pending error to learn whether the handshake succeeded. Close releases a socket.
 */
#include "platform/posix/PosixStreamConnector.h"

#include "platform/posix/SocketErrorText.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

// After the system's socket headers, which it needs.
#include "platform/SocketAddressConversion.h"

namespace quorvel {
namespace {

TSystemError SystemError(int errorNumber) {
    return {errorNumber, SocketErrorText(errorNumber)};
}

// The current flags are read first so that O_NONBLOCK is added without clearing any others.
bool SetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// A handshake is a few small writes each waiting for an answer: held back
// for the peer's delayed acknowledgement, each would cost tens of ms.
bool SendAtOnce(int fd) {
    const int on = 1;
    return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

} // namespace

TSystemResult<TSocketHandle> TPosixStreamConnector::BeginConnect(const TIPAddress& address,
                                                                 std::uint16_t port) {
    const int fd = ::socket(SystemFamily(address.family), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return SystemError(errno);
    }
    const TSocketAddress to = ToSocketAddress(address, port);
    // EINPROGRESS from connect is the normal start of a non-blocking handshake; the caller waits
    // for writable and then asks Connected.
    int error = 0;
    if (!SetNonBlocking(fd) || !SendAtOnce(fd)) {
        // errno still belongs to whichever of fcntl or setsockopt failed.
        error = errno;
    } else if (::connect(fd, to.Pointer(), static_cast<socklen_t>(to.length)) != 0 &&
               errno != EINPROGRESS) {
        error = errno;
    }
    // The socket is closed on any failure, so a handle reaches the caller only on success.
    if (error != 0) {
        ::close(fd);
        return SystemError(error);
    }
    return TSocketHandle{fd};
}

TSystemResult<TSocketHandle> TPosixStreamConnector::Connected(TSocketHandle socket) {
    int error = 0;
    socklen_t size = sizeof error;
    // SO_ERROR gives the handshake's pending error, or 0 once connected; if getsockopt itself
    // fails, its own errno is reported.
    if (::getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        error = errno;
    }
    if (error != 0) {
        return SystemError(error);
    }
    return socket;
}

TSystemResult<std::vector<std::size_t>>
TPosixStreamConnector::Wait(std::span<const TSocketHandle> sockets, TStreamWait wait,
                            int timeoutMs) {
    std::vector<pollfd> polled;
    const short events = wait == TStreamWait::Readable ? POLLIN : POLLOUT;
    for (const TSocketHandle socket : sockets) {
        polled.push_back({static_cast<int>(socket), events, 0});
    }
    int ready = 0;
    do {
        // A negative timeout becomes 0, so poll returns at once. A retry after EINTR waits the
        // full timeout again.
        ready = ::poll(polled.data(), polled.size(), timeoutMs < 0 ? 0 : timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        return SystemError(errno);
    }
    std::vector<std::size_t> readyIndexes;
    for (std::size_t i = 0; i < polled.size(); ++i) {
        // POLLERR and POLLHUP also count as ready, so a refused connect is returned and Connected
        // can read its error. For example, with sockets [a, b, c] and only c writable, the result
        // is {2}, indexes into the given span.
        if ((polled[i].revents & (events | POLLERR | POLLHUP)) != 0) {
            readyIndexes.push_back(i);
        }
    }
    return readyIndexes;
}

void TPosixStreamConnector::Close(TSocketHandle socket) {
    ::close(static_cast<int>(socket));
}

} // namespace quorvel
