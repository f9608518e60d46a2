#include "platform/posix/GetAddrInfoResolver.h"

#include "platform/posix/LookupErrorWords.h"
#include "platform/posix/SocketErrorText.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/ResolvedAddresses.h"
#include "platform/SocketAddressConversion.h"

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

TSystemResult<std::vector<TIPAddress>> TGetAddrInfoResolver::Resolve(const std::string& host) {
    using TFound = std::vector<TIPAddress>;
    if (const std::optional<TIPAddress> numeric = NumericAddress(host)) {
        return TFound{*numeric};
    }
    if (host.empty()) {
        return TFound{};
    }
    // Both families, and no AI_ADDRCONFIG: that would drop IPv4 on a machine
    // whose only IPv4 address is loopback. An address the machine cannot
    // reach fails its send, and the client goes on to the next.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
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
        return LookupErrorWords(code);
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
    TFound addresses;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        AddOnce(addresses, FromSocketAddress(entry->ai_addr, entry->ai_addrlen));
    }
    return addresses;
}

} // namespace quorvel
