#pragma once

#include <array>
#include <cstdint>

namespace quorvel {

inline constexpr int kLedGlyphColumns = 5;
inline constexpr int kLedGlyphRows = 7;

// Seven rows from the top; in each, bit 4 is the leftmost dot and bit 0 the rightmost.
struct TLedGlyph {
    std::array<std::uint8_t, kLedGlyphRows> rows;

    bool Lit(int column, int row) const {
        return (rows[static_cast<std::size_t>(row)] >> (kLedGlyphColumns - 1 - column) & 1U) != 0;
    }
    friend bool operator==(const TLedGlyph&, const TLedGlyph&) = default;
};

// Every code from 32 to 255 (Latin-1) has a glyph of its own; any other
// character shows as a solid block.
const TLedGlyph& LedGlyphFor(char32_t code);
const TLedGlyph& LedSolidBlock();

} // namespace quorvel
