/*
 * Implements the datagram socket calls over POSIX descriptors: opening a socket for an address
 * family, binding it, switching broadcast, sending, and waiting on several sockets at once. The
 * TBsdSockets traits give the shared socket templates the descriptor type, the way to read and
 * describe errno, and the errno values they compare against. Each call hands its failure back as a
 * TSystemResult built from errno at that moment. Receiving polls every socket it is given under
 * one overall limit, measured on the monotonic clock, and reads without blocking from whichever
 * socket is ready.
 */
#include "platform/posix/PosixDatagramSocket.h"

#include "platform/posix/SocketErrorText.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/BsdSocketCalls.h"
#include "platform/ReceiveWaitLeft.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <ctime>

namespace quorvel {
namespace {

// Traits for the shared templates: the native handle and length types, how to fetch and word the
// last error, and the errno values that the templates match against.
struct TBsdSockets {
    using TNative = int;
    using TLength = socklen_t;
    static TNative Native(TSocketHandle socket) { return static_cast<int>(socket); }
    static int LastErrorNumber() { return errno; }
    static TSystemError Error(int errorNumber) {
        return {errorNumber, SocketErrorText(errorNumber)};
    }
    static constexpr int kMessageTooLong = EMSGSIZE;
    static constexpr int kFamilyNotSupported = EAFNOSUPPORT;
    static constexpr int kTimedOut = ETIMEDOUT;
};

TSystemError SystemError(int errorNumber) {
    return SocketError<TBsdSockets>(errorNumber);
}

// One socket a family.
constexpr std::size_t kMostSockets = 2;

// The wait counts on a clock that a setting of the wall clock does not move.
std::int64_t MonotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 5 s and 250 000 000 ns give 5250 ms; anything finer than a millisecond is
    // dropped.
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

int Descriptor(TSocketHandle socket) {
    return TBsdSockets::Native(socket);
}

} // namespace

TSystemResult<TSocketHandle> TPosixDatagramSocket::Open(TAddressFamily family) {
    // SOCK_CLOEXEC keeps the descriptor from passing into any program that this process executes.
    const int fd = ::socket(SystemFamily(family), SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return SystemError(errno);
    }
    // When TakeOwnFamilyOnly fails, the new descriptor is closed before returning, so a failed
    // open holds nothing.
    if (const TSystemResult<void> only = TakeOwnFamilyOnly<TBsdSockets>(fd, family); !only.Ok()) {
        ::close(fd);
        return only.Error();
    }
    return TSocketHandle{fd};
}

TSystemResult<void> TPosixDatagramSocket::BindToAnyPort(TSocketHandle socket,
                                                        TAddressFamily family) {
    return quorvel::BindToAnyPort<TBsdSockets>(socket, family);
}

void TPosixDatagramSocket::Close(TSocketHandle socket) {
    ::close(Descriptor(socket));
}

TSystemResult<void> TPosixDatagramSocket::SetBroadcast(TSocketHandle socket, bool enabled) {
    return quorvel::SetBroadcast<TBsdSockets>(socket, enabled);
}

TSystemResult<std::size_t> TPosixDatagramSocket::SendTo(TSocketHandle socket,
                                                        const TIPAddress& address,
                                                        std::uint16_t port,
                                                        std::span<const std::uint8_t> buffer) {
    const TSocketAddress to = ToSocketAddress(address, port);
    ssize_t sent = 0;
    // A send interrupted by a signal is retried; any other failure is returned with its errno.
    do {
        sent = ::sendto(Descriptor(socket), buffer.data(), buffer.size(), 0, to.Pointer(),
                        static_cast<socklen_t>(to.length));
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        return SystemError(errno);
    }
    return static_cast<std::size_t>(sent);
}

TSystemResult<TReceivedDatagram>
TPosixDatagramSocket::ReceiveFrom(std::span<const TSocketHandle> sockets,
                                  std::span<std::uint8_t> buffer, int timeoutMs) {
    std::array<pollfd, kMostSockets> readable{};
    // More sockets than the fixed poll array holds are refused with EINVAL.
    if (sockets.size() > readable.size()) {
        return SystemError(EINVAL);
    }
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        readable[i] = pollfd{Descriptor(sockets[i]), POLLIN, 0};
    }
    const std::int64_t startMs = MonotonicMs();
    // After an interrupted poll, or a datagram that vanished before it was read, the wait is
    // recomputed by ReceiveWaitLeftMs from the time spent since startMs, so each retry does not
    // start the full limit over.
    for (int waitMs = timeoutMs;; waitMs = ReceiveWaitLeftMs(timeoutMs, MonotonicMs() - startMs)) {
        const int ready = ::poll(readable.data(), static_cast<nfds_t>(sockets.size()), waitMs);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return SystemError(errno);
        }
        // A poll result of 0 means the limit passed with nothing readable, and the templates'
        // nothing-in-time result is returned.
        if (ready == 0) {
            return NothingInTime<TBsdSockets>();
        }
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            // Any bit poll set, an error bit included, leads to a read, and a failing read is
            // returned as the error.
            if (readable[i].revents == 0) {
                continue;
            }
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            // Non-blocking read: a datagram that poll saw may still be dropped
            // (a bad checksum), and then we go back to waiting instead of hanging.
            const ssize_t received =
                ::recvfrom(readable[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (received < 0) {
                // If there is nothing to read after all, or a signal interrupted the read, the
                // loop tries the next socket and, when none yields, polls again.
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                    continue;
                }
                return SystemError(errno);
            }
            // When DatagramFrom gives nothing for this sender, the loop moves on to the next
            // socket and then back to polling.
            if (const std::optional<TReceivedDatagram> datagram =
                    DatagramFrom(static_cast<std::size_t>(received), from)) {
                return *datagram;
            }
        }
    }
}

} // namespace quorvel
