#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

// An IPv4 address in host byte order, kept as a number so that comparing a
// sender with the server costs nothing and needs no text.
struct TIPv4Address {
    std::uint32_t hostOrder = 0;
    friend bool operator==(const TIPv4Address&, const TIPv4Address&) = default;
};

constexpr TIPv4Address MakeIPv4Address(std::uint8_t a, std::uint8_t b, std::uint8_t c,
                                       std::uint8_t d) {
    return {static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(b) << 16 |
            static_cast<std::uint32_t>(c) << 8 | d};
}


} // namespace quorvel
