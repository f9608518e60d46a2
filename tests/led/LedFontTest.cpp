#include "led/LedFont.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>

namespace quorvel {
namespace {

constexpr char32_t kFirstCode = 0x20;
constexpr char32_t kLastCode = 0xFF;

std::string Hex(char32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(code));
    return text;
}

// Draws a glyph the way the display reads it, through Lit(), one line per row,
// so a failing comparison shows both pictures.
std::string Picture(const TLedGlyph& glyph) {
    std::string picture;
    for (int row = 0; row < kLedGlyphRows; ++row) {
        for (int column = 0; column < kLedGlyphColumns; ++column) {
            picture += glyph.Lit(column, row) ? 'X' : '.';
        }
        picture += '\n';
    }
    return picture;
}

int LitDots(const TLedGlyph& glyph) {
    int lit = 0;
    for (int row = 0; row < kLedGlyphRows; ++row) {
        for (int column = 0; column < kLedGlyphColumns; ++column) {
            lit += glyph.Lit(column, row) ? 1 : 0;
        }
    }
    return lit;
}

TEST(LedFontTest, EveryLatin1CodeHasAPatternOfItsOwn) {
    std::map<std::array<std::uint8_t, kLedGlyphRows>, char32_t> owners;
    for (char32_t code = kFirstCode; code <= kLastCode; ++code) {
        const TLedGlyph& glyph = LedGlyphFor(code);
        if (code == 0x20 || code == 0xA0) {
            EXPECT_EQ(LitDots(glyph), 0) << Hex(code) << " should be blank";
            continue;
        }
        EXPECT_GT(LitDots(glyph), 0) << Hex(code) << " shows nothing";
        const auto [owner, inserted] = owners.emplace(glyph.rows, code);
        EXPECT_TRUE(inserted) << Hex(owner->second) << " and " << Hex(code) << " share a pattern:\n"
                              << Picture(glyph);
    }
}

TEST(LedFontTest, SolidBlockIsKeptForCodesOutsideLatin1) {
    EXPECT_EQ(LitDots(LedSolidBlock()), kLedGlyphColumns * kLedGlyphRows);

    const char32_t outside[] = {0x00, 0x1F, 0x100, 0x2603, 0xD800, 0x10FFFF, 0x110000, 0xFFFFFFFF};
    for (const char32_t code : outside) {
        EXPECT_EQ(&LedGlyphFor(code), &LedSolidBlock()) << Hex(code);
    }
    for (char32_t code = kFirstCode; code <= kLastCode; ++code) {
        EXPECT_NE(LedGlyphFor(code), LedSolidBlock()) << Hex(code) << " shows as the block";
    }
}

// Spot checks spread over the table. Every neighbour of these codes has a
// different picture, so an entry dropped or repeated anywhere before one of
// them shifts it and fails here, not only on the display.
TEST(LedFontTest, KeyGlyphsHaveTheirDesignedPictures) {
    struct TCase {
        char32_t code;
        const char* picture;
    };
    const TCase cases[] = {
        {U'0', ".XXX.\n"
               "X...X\n"
               "X..XX\n"
               "X.X.X\n"
               "XX..X\n"
               "X...X\n"
               ".XXX.\n"},
        {U'8', ".XXX.\n"
               "X...X\n"
               "X...X\n"
               ".XXX.\n"
               "X...X\n"
               "X...X\n"
               ".XXX.\n"},
        {U':', ".....\n"
               ".XX..\n"
               ".XX..\n"
               ".....\n"
               ".XX..\n"
               ".XX..\n"
               ".....\n"},
        {U'M', "X...X\n"
               "XX.XX\n"
               "X.X.X\n"
               "X.X.X\n"
               "X...X\n"
               "X...X\n"
               "X...X\n"},
        {U'\u00FF', ".X.X.\n" // y with diaeresis, the last entry
                    ".....\n"
                    "X...X\n"
                    "X...X\n"
                    ".XXXX\n"
                    "....X\n"
                    ".XXX.\n"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(Picture(LedGlyphFor(c.code)), c.picture) << Hex(c.code);
    }
}

} // namespace
} // namespace quorvel
