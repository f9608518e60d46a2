#include "platform/win32/WinsockDatagramSocket.h"

#include "platform/ReceiveWaitLeft.h"
#include "platform/win32/Winsock.h"

#include <winsock2.h>

#include <mswsock.h>
#include <ws2tcpip.h>

#include "platform/SocketAddressConversion.h"

#include <utility>

namespace quorvel {
namespace {

static_assert(static_cast<TSocketHandle>(INVALID_SOCKET) == kNoSocket);

// No datagram is bigger than an int can count.
constexpr std::size_t kLargestDatagram = 65'535;

TSystemError::TKind Kind(int errorNumber) {
    switch (errorNumber) {
    case WSAEMSGSIZE:
        return TSystemError::TKind::MessageTooLong;
    case WSAEAFNOSUPPORT:
        return TSystemError::TKind::FamilyNotSupported;
    default:
        return TSystemError::TKind::Other;
    }
}

TSystemError SystemError(int errorNumber) {
    return {errorNumber, SocketErrorText(errorNumber), Kind(errorNumber)};
}

TSystemError LastSocketError() {
    return SystemError(::WSAGetLastError());
}

SOCKET Handle(TSocketHandle socket) {
    return static_cast<SOCKET>(socket);
}

} // namespace

TSystemResult<TSocketHandle> TWinsockDatagramSocket::Open(TAddressFamily family) {
    if (TSystemFailure failure = EnsureWinsockStarted()) {
        return std::move(*failure);
    }
    const SOCKET handle = ::socket(SystemFamily(family), SOCK_DGRAM, IPPROTO_UDP);
    if (handle == INVALID_SOCKET) {
        return LastSocketError();
    }
    // Windows' own default, said aloud so that no policy changes it.
    if (family == TAddressFamily::IPv6) {
        const DWORD only = 1;
        if (::setsockopt(handle, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&only),
                         sizeof only) != 0) {
            const TSystemError error = LastSocketError();
            ::closesocket(handle);
            return error;
        }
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

bool TWinsockDatagramSocket::BindToAnyPort(TSocketHandle socket, TAddressFamily family) {
    const TSocketAddress any = AnySocketAddress(family);
    return ::bind(Handle(socket), any.Pointer(), static_cast<int>(any.length)) == 0;
}

void TWinsockDatagramSocket::Close(TSocketHandle socket) {
    ::closesocket(Handle(socket));
}

TSystemFailure TWinsockDatagramSocket::SetBroadcast(TSocketHandle socket, bool enabled) {
    const BOOL on = enabled ? TRUE : FALSE;
    if (::setsockopt(Handle(socket), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                     sizeof on) != 0) {
        return LastSocketError();
    }
    return std::nullopt;
}

TSystemResult<std::size_t> TWinsockDatagramSocket::SendTo(TSocketHandle socket,
                                                          const TIPAddress& address,
                                                          std::uint16_t port,
                                                          std::span<const std::uint8_t> buffer) {
    // A larger datagram is refused as the system would refuse it.
    if (buffer.size() > kLargestDatagram) {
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

TSystemResult<std::optional<TReceivedDatagram>>
TWinsockDatagramSocket::ReceiveFrom(std::span<const TSocketHandle> sockets,
                                    std::span<std::uint8_t> buffer, int timeoutMs) {
    if (sockets.size() > FD_SETSIZE) {
        return SystemError(WSAEINVAL);
    }
    const ULONGLONG startMs = ::GetTickCount64();
    for (;;) {
        const int leftMs =
            ReceiveWaitLeftMs(timeoutMs, static_cast<std::int64_t>(::GetTickCount64() - startMs));
        timeval limit{};
        limit.tv_sec = leftMs / 1000;
        limit.tv_usec = (leftMs % 1000) * 1000;
        fd_set readable;
        FD_ZERO(&readable);
        for (const TSocketHandle socket : sockets) {
            FD_SET(Handle(socket), &readable);
        }
        const int ready = ::select(0, &readable, nullptr, nullptr,
                                   timeoutMs == kReadinessNoLimitMs ? nullptr : &limit);
        if (ready == SOCKET_ERROR) {
            return LastSocketError();
        }
        if (ready == 0) {
            return std::optional<TReceivedDatagram>{};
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
                    continue;
                } else {
                    return SystemError(errorNumber);
                }
            }
            const std::optional<TAddressAndPort> sender = FromSocketAddress(from);
            if (!sender) {
                continue;
            }
            return std::optional<TReceivedDatagram>{TReceivedDatagram{
                static_cast<std::size_t>(received), sender->address, sender->port}};
        }
    }
}

} // namespace quorvel
