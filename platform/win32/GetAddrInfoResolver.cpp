#include "platform/win32/GetAddrInfoResolver.h"

#include "platform/win32/Winsock.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>
#include <utility>

namespace quorvel {

TSystemResult<std::optional<TIPv4Address>> TGetAddrInfoResolver::Resolve(const std::string& host) {
    using TFound = std::optional<TIPv4Address>;
    if (TSystemFailure failure = EnsureWinsockStarted()) {
        return std::move(*failure);
    }
    // A dotted address needs no lookup, which keeps a query to a numeric
    // server free of the resolver's delays.
    in_addr numeric{};
    if (::inet_pton(AF_INET, host.c_str(), &numeric) == 1) {
        return TFound{TIPv4Address{ntohl(numeric.s_addr)}};
    }
    if (host.empty()) {
        return TFound{};
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // getaddrinfo answers with a Winsock error number of its own.
    const int code = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (code != 0) {
        if (code == WSAHOST_NOT_FOUND || code == WSANO_DATA) {
            return TFound{};
        }
        return TSystemError{code, SocketErrorText(code)};
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            return TFound{TIPv4Address{ntohl(address->sin_addr.s_addr)}};
        }
    }
    return TFound{};
}

} // namespace quorvel
