/*
 * Opens TCP connections on Windows without blocking, in stages the caller drives. BeginConnect
 * starts a connect on a fresh non-blocking socket and returns its handle. Wait reports, by index,
 * which handles select() found ready or failed. Connected then tells whether a given handle really
 * reached its peer. A handle that fails after BeginConnect stays the caller's to Close;
 * BeginConnect closes its own socket when it fails.
 */
#include "platform/win32/WinsockStreamConnector.h"

#include "platform/win32/Winsock.h"

#include <winsock2.h>

#include <ws2tcpip.h>

#include <utility>

// After the system's socket headers, which it needs.
#include "platform/SocketAddressConversion.h"

namespace quorvel {
namespace {

// Pairs a Winsock error number with its text, the form in which every failure here is returned.
TSystemError SystemError(int errorNumber) {
    return {errorNumber, SocketErrorText(errorNumber)};
}

bool SetNonBlocking(SOCKET socket) {
    u_long nonBlocking = 1;
    return ::ioctlsocket(socket, FIONBIO, &nonBlocking) == 0;
}

// A handshake is a few small writes each waiting for an answer.
bool SendAtOnce(SOCKET socket) {
    const BOOL on = TRUE;
    return ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                        sizeof on) == 0;
}

} // namespace

TSystemResult<TSocketHandle> TWinsockStreamConnector::BeginConnect(const TIPAddress& address,
                                                                   std::uint16_t port) {
    // Winsock must be started in the process before any socket call, so a failure to start is
    // passed straight back.
    if (const TSystemResult<void> started = EnsureWinsockStarted(); !started.Ok()) {
        return started.Error();
    }
    const SOCKET socket = ::socket(SystemFamily(address.family), SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) {
        return SystemError(::WSAGetLastError());
    }
    const TSocketAddress to = ToSocketAddress(address, port);
    int error = 0;
    if (!SetNonBlocking(socket) || !SendAtOnce(socket)) {
        error = ::WSAGetLastError();
    } else if (::connect(socket, to.Pointer(), static_cast<int>(to.length)) != 0) {
        error = ::WSAGetLastError();
        // A non-blocking connect that has begun but not finished reports WSAEWOULDBLOCK. That
        // counts as success, and the outcome is learnt later through Wait and Connected.
        error = error == WSAEWOULDBLOCK ? 0 : error;
    }
    // Failing to set either option also closes the socket, so the caller holds a handle only when
    // BeginConnect succeeds.
    if (error != 0) {
        ::closesocket(socket);
        return SystemError(error);
    }
    return static_cast<TSocketHandle>(socket);
}

TSystemResult<TSocketHandle> TWinsockStreamConnector::Connected(TSocketHandle socket) {
    const SOCKET s = static_cast<SOCKET>(socket);
    int error = 0;
    int size = sizeof error;
    // SO_ERROR holds the error the pending connect ended with, or zero.
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) {
        error = ::WSAGetLastError();
    }
    // A failed connection that select() reported may leave no error behind.
    sockaddr_storage peer{};
    int peerSize = sizeof peer;
    if (error == 0 && ::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
        error = WSAECONNREFUSED;
    }
    if (error != 0) {
        return SystemError(error);
    }
    return socket;
}

TSystemResult<std::vector<std::size_t>>
TWinsockStreamConnector::Wait(std::span<const TSocketHandle> sockets, TStreamWait wait,
                              int timeoutMs) {
    // select(), not WSAPoll: older WSAPoll never reports a failed connection.
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    for (const TSocketHandle socket : sockets) {
        FD_SET(static_cast<SOCKET>(socket), &ready);
        FD_SET(static_cast<SOCKET>(socket), &failed);
    }
    // A negative timeout is taken as zero, so select() polls and returns at once instead of
    // waiting without end. For example, 2500 ms becomes a limit of 2 s and 500 000 µs.
    const int ms = timeoutMs < 0 ? 0 : timeoutMs;
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    // On Windows, select() ignores its first argument. A failed non-blocking connect shows in the
    // except set, and one that succeeded shows as writable.
    const int count = ::select(0, wait == TStreamWait::Readable ? &ready : nullptr,
                               wait == TStreamWait::Writable ? &ready : nullptr, &failed, &limit);
    if (count == SOCKET_ERROR) {
        return SystemError(::WSAGetLastError());
    }
    std::vector<std::size_t> readyIndexes;
    // Indexes follow the order of sockets. A socket found failed is reported too, and Connected
    // then tells failure from success.
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        const SOCKET socket = static_cast<SOCKET>(sockets[i]);
        if (FD_ISSET(socket, &ready) || FD_ISSET(socket, &failed)) {
            readyIndexes.push_back(i);
        }
    }
    return readyIndexes;
}

void TWinsockStreamConnector::Close(TSocketHandle socket) {
    ::closesocket(static_cast<SOCKET>(socket));
}

} // namespace quorvel
