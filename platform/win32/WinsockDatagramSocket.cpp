/*
 * Implements the datagram socket calls on Winsock by handing a traits type to the shared templates
 * of BsdSocketCalls.h, so those templates use WSAGetLastError and Winsock's error codes and text.
 * Handles travel as TSocketHandle and are converted to SOCKET at each call. Open starts Winsock
 * before creating the first socket. ReceiveFrom waits with select on all given sockets and reads
 * from the first one that holds a datagram.
 */
#include "platform/win32/WinsockDatagramSocket.h"

#include "platform/ReceiveWaitLeft.h"
#include "platform/win32/Winsock.h"

#include <winsock2.h>

#include <mswsock.h>
#include <ws2tcpip.h>

#include "platform/BsdSocketCalls.h"

#include <utility>

namespace quorvel {
namespace {

// The shared kNoSocket must equal INVALID_SOCKET once converted, or a failed socket could not be
// recognised as a handle.
static_assert(static_cast<TSocketHandle>(INVALID_SOCKET) == kNoSocket);

// No datagram is bigger than an int can count.
constexpr std::size_t kLargestDatagram = 65'535;

// Traits for the shared templates: the native handle and length types, how to fetch and describe
// the last error, and the error numbers they compare against.
struct TWinsock {
    using TNative = SOCKET;
    using TLength = int;
    static TNative Native(TSocketHandle socket) { return static_cast<SOCKET>(socket); }
    static int LastErrorNumber() { return ::WSAGetLastError(); }
    static TSystemError Error(int errorNumber) {
        return {errorNumber, SocketErrorText(errorNumber)};
    }
    static constexpr int kMessageTooLong = WSAEMSGSIZE;
    static constexpr int kFamilyNotSupported = WSAEAFNOSUPPORT;
    static constexpr int kTimedOut = WSAETIMEDOUT;
};

TSystemError SystemError(int errorNumber) {
    return SocketError<TWinsock>(errorNumber);
}

TSystemError LastSocketError() {
    return quorvel::LastSocketError<TWinsock>();
}

SOCKET Handle(TSocketHandle socket) {
    return TWinsock::Native(socket);
}

} // namespace

TSystemResult<TSocketHandle> TWinsockDatagramSocket::Open(TAddressFamily family) {
    if (const TSystemResult<void> started = EnsureWinsockStarted(); !started.Ok()) {
        return started.Error();
    }
    const SOCKET handle = ::socket(SystemFamily(family), SOCK_DGRAM, IPPROTO_UDP);
    if (handle == INVALID_SOCKET) {
        return LastSocketError();
    }
    // On failure the new handle is closed before the error is returned, so it does not leak.
    if (const TSystemResult<void> only = TakeOwnFamilyOnly<TWinsock>(handle, family); !only.Ok()) {
        ::closesocket(handle);
        return only.Error();
    }
    // A server that is down answers with an ICMP "port unreachable";
    // Windows would turn that into a failed receive (WSAECONNRESET) on
    // this unconnected socket, where the query should simply hear
    // nothing. Where the system does not know the option, nothing is lost.
    BOOL reportReset = FALSE;
    DWORD returned = 0;
    ::WSAIoctl(handle, SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &returned,
               nullptr, nullptr);
    return static_cast<TSocketHandle>(handle);
}

TSystemResult<void> TWinsockDatagramSocket::BindToAnyPort(TSocketHandle socket,
                                                          TAddressFamily family) {
    return quorvel::BindToAnyPort<TWinsock>(socket, family);
}

void TWinsockDatagramSocket::Close(TSocketHandle socket) {
    ::closesocket(Handle(socket));
}

TSystemResult<void> TWinsockDatagramSocket::SetBroadcast(TSocketHandle socket, bool enabled) {
    return quorvel::SetBroadcast<TWinsock>(socket, enabled);
}

TSystemResult<std::size_t> TWinsockDatagramSocket::SendTo(TSocketHandle socket,
                                                          const TIPAddress& address,
                                                          std::uint16_t port,
                                                          std::span<const std::uint8_t> buffer) {
    // A larger datagram is refused as the system would refuse it.
    if (buffer.size() > kLargestDatagram) {
        // Checked before the cast to int below: a 70000-byte buffer is refused with WSAEMSGSIZE
        // without calling sendto.
        return SystemError(WSAEMSGSIZE);
    }
    const TSocketAddress to = ToSocketAddress(address, port);
    const int sent =
        ::sendto(Handle(socket), reinterpret_cast<const char*>(buffer.data()),
                 static_cast<int>(buffer.size()), 0, to.Pointer(), static_cast<int>(to.length));
    if (sent == SOCKET_ERROR) {
        return LastSocketError();
    }
    return static_cast<std::size_t>(sent);
}

TSystemResult<TReceivedDatagram>
TWinsockDatagramSocket::ReceiveFrom(std::span<const TSocketHandle> sockets,
                                    std::span<std::uint8_t> buffer, int timeoutMs) {
    // An fd_set holds at most FD_SETSIZE sockets, so more could not all be waited on and the call
    // is refused as invalid.
    if (sockets.size() > FD_SETSIZE) {
        return SystemError(WSAEINVAL);
    }
    // The wait left is recomputed from this start on every pass, so passes that skipped a reset or
    // an empty socket do not stretch the total wait past timeoutMs.
    const ULONGLONG startMs = ::GetTickCount64();
    for (;;) {
        const int leftMs =
            ReceiveWaitLeftMs(timeoutMs, static_cast<std::int64_t>(::GetTickCount64() - startMs));
        timeval limit{};
        // For 2500 ms left this gives 2 seconds and 500000 microseconds.
        limit.tv_sec = leftMs / 1000;
        limit.tv_usec = (leftMs % 1000) * 1000;
        // Rebuilt on every pass because select leaves in the set only the sockets that were ready.
        fd_set readable;
        FD_ZERO(&readable);
        for (const TSocketHandle socket : sockets) {
            FD_SET(Handle(socket), &readable);
        }
        // Winsock ignores the first argument. A null limit waits without end when timeoutMs asks
        // for no limit.
        const int ready = ::select(0, &readable, nullptr, nullptr,
                                   timeoutMs == kReadinessNoLimitMs ? nullptr : &limit);
        if (ready == SOCKET_ERROR) {
            return LastSocketError();
        }
        if (ready == 0) {
            return NothingInTime<TWinsock>();
        }
        for (const TSocketHandle socket : sockets) {
            const SOCKET handle = Handle(socket);
            if (!FD_ISSET(handle, &readable)) {
                continue;
            }
            // Only as much as the buffer holds is wanted; the rest of a longer
            // datagram is dropped.
            const int capacity = buffer.size() > kLargestDatagram
                                     ? static_cast<int>(kLargestDatagram)
                                     : static_cast<int>(buffer.size());
            // Large enough for an IPv4 or IPv6 sender; fromLength tells recvfrom its size.
            sockaddr_storage from{};
            int fromLength = sizeof from;
            int received = ::recvfrom(handle, reinterpret_cast<char*>(buffer.data()), capacity, 0,
                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (received == SOCKET_ERROR) {
                const int errorNumber = ::WSAGetLastError();
                if (errorNumber == WSAEMSGSIZE) {
                    // Windows reports the cut as an error, with the buffer full.
                    received = capacity;
                } else if (errorNumber == WSAEWOULDBLOCK || errorNumber == WSAEINTR ||
                           errorNumber == WSAECONNRESET) {
                    // A socket that had nothing after all, was interrupted, or got a reset from an
                    // ICMP report is passed over. The next ready socket is tried, and then the
                    // wait starts again.
                    continue;
                } else {
                    return SystemError(errorNumber);
                }
            }
            // Where DatagramFrom yields nothing, that datagram is dropped and the search goes on
            // with the next ready socket, then another wait.
            if (const std::optional<TReceivedDatagram> datagram =
                    DatagramFrom(static_cast<std::size_t>(received), from)) {
                return *datagram;
            }
        }
    }
}

} // namespace quorvel
