#include "platform/UdpClient.h"

#include "platform/win32/Winsock.h"
#include "sntp/IdException.h"

#include <winsock2.h>

#include <mswsock.h>
#include <ws2tcpip.h>

namespace quorvel {
namespace {

static_assert(static_cast<std::intptr_t>(INVALID_SOCKET) == -1);

[[noreturn]] void RaiseSocketError(int errorNumber) {
    throw EIdSocketError(errorNumber, SocketErrorText(errorNumber));
}

[[noreturn]] void RaiseLastSocketError() {
    RaiseSocketError(::WSAGetLastError());
}

SOCKET Handle(std::intptr_t socketHandle) {
    return static_cast<SOCKET>(socketHandle);
}

} // namespace

std::intptr_t TIdUDPClient::OpenSocket() {
    EnsureWinsockStarted();
    const SOCKET handle = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (handle == INVALID_SOCKET) {
        RaiseLastSocketError();
    }
    // A server that is down answers with an ICMP "port unreachable";
    // Windows would turn that into a failed receive (WSAECONNRESET) on
    // this unconnected socket, where the query should simply hear
    // nothing. Where the system does not know the option, nothing is lost.
    BOOL reportReset = FALSE;
    DWORD returned = 0;
    ::WSAIoctl(handle, SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &returned,
               nullptr, nullptr);
    return static_cast<std::intptr_t>(handle);
}

bool TIdUDPClient::BindToAnyPort(std::intptr_t socket) {
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = 0;
    return ::bind(Handle(socket), reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0;
}

void TIdUDPClient::CloseSocket(std::intptr_t socket) {
    ::closesocket(Handle(socket));
}

void TIdUDPClient::SetBroadcastOption(std::intptr_t socket, bool enabled) {
    const BOOL on = enabled ? TRUE : FALSE;
    if (::setsockopt(Handle(socket), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                     sizeof on) != 0) {
        RaiseLastSocketError();
    }
}

std::size_t TIdUDPClient::SendDatagram(std::intptr_t socket, TIPv4Address address,
                                       std::uint16_t port, std::span<const std::uint8_t> buffer) {
    // No datagram is bigger than an int can count; a larger one is refused
    // as the system would refuse it.
    if (buffer.size() > 65'535) {
        throw EIdPackageSizeTooBig();
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address.hostOrder);
    to.sin_port = htons(port);
    const int sent = ::sendto(Handle(socket), reinterpret_cast<const char*>(buffer.data()),
                              static_cast<int>(buffer.size()), 0,
                              reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent == SOCKET_ERROR) {
        const int errorNumber = ::WSAGetLastError();
        if (errorNumber == WSAEMSGSIZE) {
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
    timeval limit{};
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_usec = (timeoutMs % 1000) * 1000;
    const SOCKET handle = Handle(socket);
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(handle, &readable);
        const int ready = ::select(0, &readable, nullptr, nullptr,
                                   timeoutMs == kReadinessNoLimitMs ? nullptr : &limit);
        if (ready == SOCKET_ERROR) {
            RaiseLastSocketError();
        }
        if (ready == 0) {
            return std::nullopt;
        }
        // Only as much as the buffer holds is wanted; the rest of a longer datagram is dropped.
        const int capacity = buffer.size() > 65'535 ? 65'535 : static_cast<int>(buffer.size());
        sockaddr_in from{};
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
                RaiseSocketError(errorNumber);
            }
        }
        peerAddress = TIPv4Address{ntohl(from.sin_addr.s_addr)};
        peerPort = ntohs(from.sin_port);
        return static_cast<std::size_t>(received);
    }
}

} // namespace quorvel
