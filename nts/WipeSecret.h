#pragma once

#include <cstdint>
#include <span>

namespace quorvel {

// Overwrites a secret (a key, a cookie, a key schedule) in a way the
// compiler may not leave out, before its memory is given back.
void WipeSecret(std::span<std::uint8_t> bytes);

template <typename T> void WipeSecretObject(T& object) {
    WipeSecret({reinterpret_cast<std::uint8_t*>(&object), sizeof object});
}

} // namespace quorvel
