#pragma once

#include <array>
#include <cstdint>

namespace quorvel {

enum class TAddressFamily : std::uint8_t { IPv4, IPv6 };

// An IPv4 or IPv6 address as the wire carries it (network byte order), so
// that comparing a sender with the server needs no text. An IPv4 address
// fills the first four bytes and leaves the rest zero, so that equal
// addresses compare equal byte for byte. An IPv6 address keeps its scope,
// the interface a link-local address belongs to: without it the system
// cannot tell where to send, and a reply from another link is another sender.
struct TIPAddress {
    static constexpr std::size_t kIPv4Size = 4;
    static constexpr std::size_t kIPv6Size = 16;

    TAddressFamily family = TAddressFamily::IPv4;
    std::array<std::uint8_t, kIPv6Size> bytes{};
    std::uint32_t scopeId = 0;
    friend bool operator==(const TIPAddress&, const TIPAddress&) = default;
};

constexpr TIPAddress MakeIPv4Address(std::uint8_t a, std::uint8_t b, std::uint8_t c,
                                     std::uint8_t d) {
    TIPAddress address;
    address.bytes[0] = a;
    address.bytes[1] = b;
    address.bytes[2] = c;
    address.bytes[3] = d;
    return address;
}

// From the eight 16-bit groups of the text form, "2001:db8::1" being
// {0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}.
constexpr TIPAddress MakeIPv6Address(const std::array<std::uint16_t, 8>& groups,
                                     std::uint32_t scopeId = 0) {
    TIPAddress address;
    address.family = TAddressFamily::IPv6;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        address.bytes[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
        address.bytes[2 * i + 1] = static_cast<std::uint8_t>(groups[i] & 0xFF);
    }
    address.scopeId = scopeId;
    return address;
}

} // namespace quorvel
