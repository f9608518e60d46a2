#pragma once

// Between our addresses and the system's socket addresses, which the BSD
// sockets and Winsock lay out alike. This header includes no system header
// of its own: each backend includes its system's socket headers first.

#include "platform/IPAddress.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace quorvel {

struct TSocketAddress {
    sockaddr_storage storage{};
    std::size_t length = 0;

    const sockaddr* Pointer() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

struct TAddressAndPort {
    TIPAddress address;
    std::uint16_t port = 0;
};

inline int SystemFamily(TAddressFamily family) {
    return family == TAddressFamily::IPv6 ? AF_INET6 : AF_INET;
}

inline TSocketAddress ToSocketAddress(const TIPAddress& address, std::uint16_t port) {
    TSocketAddress result;
    if (address.family == TAddressFamily::IPv6) {
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_port = htons(port);
        std::memcpy(&to.sin6_addr, address.bytes.data(), TIPAddress::kIPv6Size);
        to.sin6_scope_id = address.scopeId;
        std::memcpy(&result.storage, &to, sizeof to);
        result.length = sizeof to;
    } else {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        std::memcpy(&to.sin_addr, address.bytes.data(), TIPAddress::kIPv4Size);
        std::memcpy(&result.storage, &to, sizeof to);
        result.length = sizeof to;
    }
    return result;
}

inline TSocketAddress AnySocketAddress(TAddressFamily family) {
    // All zero bytes are the unspecified address of either family.
    TIPAddress any;
    any.family = family;
    return ToSocketAddress(any, 0);
}

// Empty for a family that is neither.
inline std::optional<TAddressAndPort> FromSocketAddress(const sockaddr_storage& from) {
    TAddressAndPort result;
    if (from.ss_family == AF_INET6) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, &from, sizeof in6);
        result.address.family = TAddressFamily::IPv6;
        std::memcpy(result.address.bytes.data(), &in6.sin6_addr, TIPAddress::kIPv6Size);
        result.address.scopeId = in6.sin6_scope_id;
        result.port = ntohs(in6.sin6_port);
        return result;
    }
    if (from.ss_family == AF_INET) {
        sockaddr_in in4{};
        std::memcpy(&in4, &from, sizeof in4);
        std::memcpy(result.address.bytes.data(), &in4.sin_addr, TIPAddress::kIPv4Size);
        result.port = ntohs(in4.sin_port);
        return result;
    }
    return std::nullopt;
}

// What a lookup gave, of at most the storage's size.
inline std::optional<TAddressAndPort> FromSocketAddress(const sockaddr* from, std::size_t length) {
    sockaddr_storage storage{};
    if (from == nullptr || length > sizeof storage) {
        return std::nullopt;
    }
    std::memcpy(&storage, from, length);
    return FromSocketAddress(storage);
}

} // namespace quorvel
