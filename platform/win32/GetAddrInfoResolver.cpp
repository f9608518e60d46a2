#include "platform/win32/GetAddrInfoResolver.h"

#include "platform/win32/Winsock.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/ResolvedAddresses.h"

#include <memory>
#include <utility>

namespace quorvel {

TSystemResult<std::vector<TIPAddress>> TGetAddrInfoResolver::Resolve(const std::string& host) {
    using TFound = std::vector<TIPAddress>;
    if (const TSystemResult<void> started = EnsureWinsockStarted(); !started.Ok()) {
        return started.Error();
    }
    if (const std::optional<TIPAddress> numeric = NumericAddress(host)) {
        return TFound{*numeric};
    }
    if (host.empty()) {
        return TFound{};
    }
    // Both families, and no AI_ADDRCONFIG, as on every system: an address
    // the machine cannot reach fails its send, and the client goes on.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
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
    TFound addresses;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        AddOnce(addresses, FromSocketAddress(entry->ai_addr, entry->ai_addrlen));
    }
    return addresses;
}

} // namespace quorvel
