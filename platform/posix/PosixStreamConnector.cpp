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

bool SetBlocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 &&
           ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

// Waits for the connection that connect() began without blocking.
int AwaitConnected(int fd, int timeoutMs) {
    pollfd writable{fd, POLLOUT, 0};
    int ready = 0;
    do {
        ready = ::poll(&writable, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        return errno;
    }
    if (ready == 0) {
        return ETIMEDOUT;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        return errno;
    }
    return error;
}

bool SetIoTimeouts(int fd, int timeoutMs) {
    const timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0 &&
           ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

// A handshake is a few small writes each waiting for an answer: held back
// for the peer's delayed acknowledgement, each would cost tens of ms.
bool SendAtOnce(int fd) {
    const int on = 1;
    return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

} // namespace

TSystemResult<TSocketHandle> TPosixStreamConnector::Connect(const TIPAddress& address,
                                                            std::uint16_t port, int timeoutMs) {
    const int fd = ::socket(SystemFamily(address.family), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return SystemError(errno);
    }
    const TSocketAddress to = ToSocketAddress(address, port);
    int error = 0;
    if (!SetBlocking(fd, false)) {
        error = errno;
    } else if (::connect(fd, to.Pointer(), static_cast<socklen_t>(to.length)) != 0) {
        error = errno == EINPROGRESS ? AwaitConnected(fd, timeoutMs) : errno;
    }
    if (error == 0 &&
        (!SetBlocking(fd, true) || !SetIoTimeouts(fd, timeoutMs) || !SendAtOnce(fd))) {
        error = errno;
    }
    if (error != 0) {
        ::close(fd);
        return SystemError(error);
    }
    return TSocketHandle{fd};
}

void TPosixStreamConnector::Close(TSocketHandle socket) {
    ::close(static_cast<int>(socket));
}

} // namespace quorvel
