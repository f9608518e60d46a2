// Reads back the text that a readout shows in a screenshot, dot by dot, with
// the readout's own font: the end-to-end tests see what a user sees.
// Usage: readout_reader IMAGE LEFT TOP   (the readout's top-left in the image)
#include "platform/LedFont.h"
#include "platform/RzLEDDisplay.h"

#include <QApplication>
#include <QImage>

#include <cstdio>
#include <map>
#include <string>

namespace {

using quorvel::TRzLEDDisplay;

bool IsLit(const QColor& c) {
    return c.red() > 128 && c.green() > 128;
}

std::string Decode(const QImage& image, QPoint origin, const QRect& area, int phaseColumns,
                   const std::map<std::array<std::uint8_t, 7>, char32_t>& byPattern, int& unknown) {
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

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s IMAGE LEFT TOP\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QImage image(QString::fromLocal8Bit(argv[1]));
    if (image.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    TRzLEDDisplay geometry;
    geometry.resize(437, 30);
    const QRect area = geometry.CellArea();
    std::map<std::array<std::uint8_t, 7>, char32_t> byPattern;
    for (char32_t code = 255; code >= 32; --code) {
        byPattern[quorvel::LedGlyphFor(code).rows] = code; // the lower code wins: space, not NBSP
    }
    byPattern[quorvel::LedSolidBlock().rows] = U'\u2588';
    const QPoint origin(std::atoi(argv[2]), std::atoi(argv[3]));
    // A text of an odd length stands half a cell off the grid of cells.
    int unknownEven = 0;
    int unknownOdd = 0;
    const std::string even = Decode(image, origin, area, 0, byPattern, unknownEven);
    const std::string odd = Decode(image, origin, area, 3, byPattern, unknownOdd);
    std::printf("%s\n", (unknownOdd < unknownEven ||
                         (unknownOdd == unknownEven && odd.size() > even.size()))
                            ? odd.c_str()
                            : even.c_str());
    return 0;
}
