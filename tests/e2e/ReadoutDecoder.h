#pragma once

// Reads the text of a readout back from a picture of it, dot by dot, with the
// readout's own font.
#include "led/LedFont.h"
#include "led/RzLEDDisplay.h"

#include <QImage>
#include <QString>

#include <array>
#include <map>
#include <string>

namespace quorvel::test {

using quorvel::TRzLEDDisplay;

inline bool IsLit(const QColor& c) {
    return c.red() > 128 && c.green() > 128;
}

inline std::string Decode(const QImage& image, QPoint origin, const QRect& area, int phaseColumns,
                          const std::map<std::array<std::uint8_t, 7>, char32_t>& byPattern,
                          int& unknown) {
    std::u32string text;
    const int columns = area.width() / TRzLEDDisplay::kDotPitch;
    for (int first = phaseColumns; first + quorvel::kLedGlyphColumns <= columns;
         first += TRzLEDDisplay::kCellColumns) {
        std::array<std::uint8_t, 7> rows{};
        for (int row = 0; row < quorvel::kLedGlyphRows; ++row) {
            for (int column = 0; column < quorvel::kLedGlyphColumns; ++column) {
                const QPoint dot = origin + area.topLeft() +
                                   QPoint((first + column) * TRzLEDDisplay::kDotPitch,
                                          row * TRzLEDDisplay::kDotPitch);
                if (IsLit(image.pixelColor(dot))) {
                    rows[static_cast<std::size_t>(row)] |=
                        static_cast<std::uint8_t>(1U << (quorvel::kLedGlyphColumns - 1 - column));
                }
            }
        }
        const auto found = byPattern.find(rows);
        if (found == byPattern.end()) {
            ++unknown;
            text += U'?';
        } else {
            text += found->second;
        }
    }
    const auto begin = text.find_first_not_of(U' ');
    const auto end = text.find_last_not_of(U' ');
    const std::u32string trimmed =
        begin == std::u32string::npos ? std::u32string() : text.substr(begin, end - begin + 1);
    return QString::fromUcs4(trimmed.data(), static_cast<qsizetype>(trimmed.size())).toStdString();
}

// Decodes readouts of the window's size (437 x 30) at any place in a picture.
class TReadoutDecoder {
public:
    TReadoutDecoder() {
        TRzLEDDisplay geometry;
        geometry.resize(437, 30);
        area_ = geometry.CellArea();
        for (char32_t code = 255; code >= 32; --code) {
            byPattern_[quorvel::LedGlyphFor(code).rows] =
                code; // the lower code wins: space, not NBSP
        }
        byPattern_[quorvel::LedSolidBlock().rows] = U'\u2588';
    }

    // The text of the readout whose top-left is at origin.
    std::string Read(const QImage& image, QPoint origin) const {
        // A text of an odd length stands half a cell off the grid of cells.
        int unknownEven = 0;
        int unknownOdd = 0;
        const std::string even = Decode(image, origin, area_, 0, byPattern_, unknownEven);
        const std::string odd = Decode(image, origin, area_, 3, byPattern_, unknownOdd);
        return unknownOdd < unknownEven || (unknownOdd == unknownEven && odd.size() > even.size())
                   ? odd
                   : even;
    }

private:
    QRect area_;
    std::map<std::array<std::uint8_t, 7>, char32_t> byPattern_;
};

} // namespace quorvel::test
