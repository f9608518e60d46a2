#include "platform/win32/WinsockStreamConnector.h"

#include "platform/win32/Winsock.h"

#include <winsock2.h>

#include <ws2tcpip.h>

#include <utility>

// After the system's socket headers, which it needs.
#include "platform/SocketAddressConversion.h"

namespace quorvel {
namespace {

TSystemError SystemError(int errorNumber) {
    return {errorNumber, SocketErrorText(errorNumber)};
}

bool SetBlocking(SOCKET socket, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    return ::ioctlsocket(socket, FIONBIO, &nonBlocking) == 0;
}

// Waits for the connection that connect() began without blocking; 0 once made.
int AwaitConnected(SOCKET socket, int timeoutMs) {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int ready = ::select(0, nullptr, &writable, &failed, &limit);
    if (ready == SOCKET_ERROR) {
        return ::WSAGetLastError();
    }
    if (ready == 0) {
        return WSAETIMEDOUT;
    }
    int error = 0;
    int size = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) {
        return ::WSAGetLastError();
    }
    return FD_ISSET(socket, &failed) && error == 0 ? WSAECONNREFUSED : error;
}

bool SetIoTimeouts(SOCKET socket, int timeoutMs) {
    const DWORD limit = static_cast<DWORD>(timeoutMs);
    const BOOL on = TRUE;
    // A handshake is a few small writes each waiting for an answer.
    return ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit),
                        sizeof limit) == 0 &&
           ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit),
                        sizeof limit) == 0 &&
           ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                        sizeof on) == 0;
}

} // namespace

TSystemResult<TSocketHandle> TWinsockStreamConnector::Connect(const TIPAddress& address,
                                                              std::uint16_t port, int timeoutMs) {
    if (const TSystemResult<void> started = EnsureWinsockStarted(); !started.Ok()) {
        return started.Error();
    }
    const SOCKET socket = ::socket(SystemFamily(address.family), SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) {
        return SystemError(::WSAGetLastError());
    }
    const TSocketAddress to = ToSocketAddress(address, port);
    int error = 0;
    if (!SetBlocking(socket, false)) {
        error = ::WSAGetLastError();
    } else if (::connect(socket, to.Pointer(), static_cast<int>(to.length)) != 0) {
        error = ::WSAGetLastError();
        error = error == WSAEWOULDBLOCK ? AwaitConnected(socket, timeoutMs) : error;
    }
    if (error == 0 && (!SetBlocking(socket, true) || !SetIoTimeouts(socket, timeoutMs))) {
        error = ::WSAGetLastError();
    }
    if (error != 0) {
        ::closesocket(socket);
        return SystemError(error);
    }
    return static_cast<TSocketHandle>(socket);
}

void TWinsockStreamConnector::Close(TSocketHandle socket) {
    ::closesocket(static_cast<SOCKET>(socket));
}

} // namespace quorvel
