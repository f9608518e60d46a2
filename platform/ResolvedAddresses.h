#pragma once

// Like SocketAddressConversion.h, this needs the system's socket headers first.

#include "platform/SocketAddressConversion.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// A numeric address of either family, which needs no lookup: that keeps a
// query to a numeric server free of the resolver's delays. Empty for a name.
inline std::optional<TIPAddress> NumericAddress(const std::string& host) {
    TIPAddress address;
    in_addr numeric4{};
    if (::inet_pton(AF_INET, host.c_str(), &numeric4) == 1) {
        std::memcpy(address.bytes.data(), &numeric4, TIPAddress::kIPv4Size);
        return address;
    }
    in6_addr numeric6{};
    if (::inet_pton(AF_INET6, host.c_str(), &numeric6) == 1) {
        address.family = TAddressFamily::IPv6;
        std::memcpy(address.bytes.data(), &numeric6, TIPAddress::kIPv6Size);
        return address;
    }
    return std::nullopt;
}

// A lookup lists an address once for each kind of socket it could serve;
// the first time keeps its place in the system's order.
inline void AddOnce(std::vector<TIPAddress>& addresses,
                    const std::optional<TAddressAndPort>& found) {
    if (found && std::find(addresses.begin(), addresses.end(), found->address) == addresses.end()) {
        addresses.push_back(found->address);
    }
}

} // namespace quorvel
