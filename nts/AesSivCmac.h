#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorvel {

// AEAD_AES_SIV_CMAC_256 (RFC 5297, numbered 15 by IANA), the one algorithm
// NTS offers for its NTP packets: a 32-byte key, and a synthetic IV of 16
// bytes that is both the tag and the counter's start.
inline constexpr std::size_t kSivKeySize = 32;
inline constexpr std::size_t kSivTagSize = 16;
inline constexpr std::uint16_t kAeadAesSivCmac256 = 15;

using TSivKey = std::array<std::uint8_t, kSivKeySize>;

// The tag followed by the ciphertext, as RFC 5297 lays it out. The
// associated data and the nonce go in as two separate S2V components, the
// plaintext as the last; an empty plaintext gives the tag alone. The nonce
// is never empty.
std::vector<std::uint8_t> SivSeal(const TSivKey& key, std::span<const std::uint8_t> nonce,
                                  std::span<const std::uint8_t> associatedData,
                                  std::span<const std::uint8_t> plaintext);
// The plaintext, or empty when the tag does not verify: nothing of a
// ciphertext that fails is handed back.
std::optional<std::vector<std::uint8_t>> SivOpen(const TSivKey& key,
                                                 std::span<const std::uint8_t> nonce,
                                                 std::span<const std::uint8_t> associatedData,
                                                 std::span<const std::uint8_t> sealed);

} // namespace quorvel
