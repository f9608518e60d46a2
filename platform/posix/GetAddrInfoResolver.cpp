#include "platform/posix/GetAddrInfoResolver.h"

#include "platform/posix/SocketErrorText.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>

namespace quorvel {
namespace {

bool IsUnknownName(int code) {
    switch (code) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        return true;
    default:
        return false;
    }
}

} // namespace

TSystemResult<std::optional<TIPv4Address>> TGetAddrInfoResolver::Resolve(const std::string& host) {
    using TFound = std::optional<TIPv4Address>;
    // A dotted address needs no lookup, which keeps a query to a numeric
    // server free of the resolver's delays and allocations.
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
    const int code = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (code != 0) {
        if (IsUnknownName(code)) {
            return TFound{};
        }
        if (code == EAI_SYSTEM) {
            const int errorNumber = errno;
            return TSystemError{errorNumber, SocketErrorText(errorNumber)};
        }
        return TSystemError{code, ::gai_strerror(code)};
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
