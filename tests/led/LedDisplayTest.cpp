/*
 * Checks the dot-matrix readout TRzLEDDisplay by painting it and reading the pixels back.
 * TDotImage samples a ratio-1 grab at the grid positions the widget reports through CellArea.
 * FindDots, in contrast, flood-fills a device-pixel picture to find the dots without asking the
 * widget where they are. Each test builds a new widget with Make (437 by 30, centred, lit in kOn)
 * and covers one area: the blank grid, glyph placement, characters outside Latin-1, centring and
 * cutting, pictures at other pixel ratios, a translucent colour, repaint regions, or
 * accessibility.
 */
#include "led/LedFont.h"
#include "led/RzLEDDisplay.h"

#include <QAccessible>
#include <QImage>
#include <QtTest>

namespace quorvel {
namespace {

// kOn is the lit colour Make sets. kOff is never set, so the tests expect it to be the widget's
// unlit colour.
const QColor kOn(255, 255, 0);
const QColor kOff(0, 51, 0);

// Which dots of the readout's grid are lit, read back from what it painted.
struct TDotImage {
    QImage image;
    QRect area;

    // Reads the top-left pixel of the dot in a given column and row, counting whole pitches from
    // the grid's corner.
    QColor Dot(int column, int row) const {
        return image.pixelColor(area.left() + column * TRzLEDDisplay::kDotPitch,
                                area.top() + row * TRzLEDDisplay::kDotPitch);
    }
    // Counts whole pitches across the grid, so 24 cells of 6 columns give 144.
    int Columns() const { return area.width() / TRzLEDDisplay::kDotPitch; }
};

TDotImage Render(TRzLEDDisplay& display) {
    return {display.grab().toImage(), display.CellArea()};
}

// The dots found in a picture of device pixels, without asking the readout
// where it meant to put them: each run of non-black pixels inside the frame.
struct TFoundDot {
    QRect rect;
    QColor colour;
    bool uniform = true;
};

// Scans row by row and, from each unseen non-black pixel, grows a 4-connected region with an
// explicit stack. Black pixels are the gaps between dots, and pixels outside the frame are
// ignored. The seen flags mark each pixel once, so every pixel joins at most one dot.
std::vector<TFoundDot> FindDots(const QImage& image, int frame) {
    const QRect inside = image.rect().adjusted(frame, frame, -frame, -frame);
    std::vector<bool> seen(static_cast<std::size_t>(image.width() * image.height()));
    const auto index = [&](QPoint p) {
        return static_cast<std::size_t>(p.y() * image.width() + p.x());
    };
    std::vector<TFoundDot> dots;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QPoint start(x, y);
            if (seen[index(start)] || image.pixelColor(start) == QColor(Qt::black)) {
                continue;
            }
            // The first pixel found is the top-left of the region, and its colour becomes the
            // dot's colour.
            TFoundDot dot{QRect(start, start), image.pixelColor(start)};
            int pixels = 0;
            std::vector<QPoint> stack{start};
            seen[index(start)] = true;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                ++pixels;
                dot.rect = dot.rect.united(QRect(p, p));
                dot.uniform = dot.uniform && image.pixelColor(p) == dot.colour;
                for (const QPoint next :
                     {p + QPoint(1, 0), p - QPoint(1, 0), p + QPoint(0, 1), p - QPoint(0, 1)}) {
                    if (inside.contains(next) && !seen[index(next)] &&
                        image.pixelColor(next) != QColor(Qt::black)) {
                        seen[index(next)] = true;
                        stack.push_back(next);
                    }
                }
            }
            // A dot also counts as uniform only if it fills its bounding box. A 2 by 2 square has
            // 4 pixels in a 2 by 2 box, while an L shape or two dots joined at a corner fail.
            dot.uniform = dot.uniform && pixels == dot.rect.width() * dot.rect.height();
            dots.push_back(dot);
        }
    }
    return dots;
}

} // namespace

class LedDisplayTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TRzLEDDisplay> Make(const QString& caption) {
        auto display = std::make_unique<TRzLEDDisplay>();
        display->resize(437, 30);
        display->SetAlignment(TAlignment::taCenter);
        display->SetSegOnColor(kOn);
        display->SetCaption(caption);
        return display;
    }

private slots:
    void emptyReadoutIsAFullRowOfUnlitDots() {
        auto display = Make(QString());
        QCOMPARE(display->CellCount(), 24);
        const TDotImage dots = Render(*display);
        QCOMPARE(dots.Columns(), 24 * 6);
        for (int row = 0; row < kLedGlyphRows; ++row) {
            for (int column = 0; column < dots.Columns(); ++column) {
                QCOMPARE(dots.Dot(column, row), kOff);
            }
        }
        // Dots are square with a black line between them, inside a 1-pixel frame.
        const QPoint first = dots.area.topLeft();
        // The pixel at (1,1) lies inside the first dot, while x = 2 and y = 2 are gap lines, so a
        // dot is 2 pixels wide on a 3-pixel pitch. Pixel (0,0) is the frame and must not be black.
        QCOMPARE(dots.image.pixelColor(first + QPoint(1, 1)), kOff);
        QCOMPARE(dots.image.pixelColor(first + QPoint(2, 0)), QColor(Qt::black));
        QCOMPARE(dots.image.pixelColor(first + QPoint(0, 2)), QColor(Qt::black));
        QVERIFY(dots.image.pixelColor(0, 0) != QColor(Qt::black));
    }

    void aCharacterIsDrawnFromItsGlyphInTheMiddle() {
        auto display = Make(QStringLiteral("8"));
        const TDotImage dots = Render(*display);
        // A single character takes 6 of the 144 columns, leaving 138 unlit, and half of that is
        // 69.
        const int firstColumn = (24 - 1) * 6 / 2; // centred: 69 columns of 144 on its left
        QCOMPARE(display->TextLeft(), dots.area.left() + firstColumn * TRzLEDDisplay::kDotPitch);
        const TLedGlyph& glyph = LedGlyphFor(U'8');
        for (int row = 0; row < kLedGlyphRows; ++row) {
            for (int column = 0; column < 6; ++column) {
                // Columns at or beyond kLedGlyphColumns, such as the cell's spacing column, must
                // stay unlit.
                const bool lit = column < kLedGlyphColumns && glyph.Lit(column, row);
                QCOMPARE(dots.Dot(firstColumn + column, row), lit ? kOn : kOff);
            }
        }
        for (int row = 0; row < kLedGlyphRows; ++row) {
            // The column just left of the character stays unlit.
            QCOMPARE(dots.Dot(firstColumn - 1, row), kOff);
        }
    }

    void charactersOutsideLatin1AreSolidBlocks() {
        // A snowman, and a character beyond the basic plane that is one block, not two.
        auto display = Make(QString::fromUcs4(U"\u2603\U0001F600", 2));
        const TDotImage dots = Render(*display);
        const int firstColumn = (24 - 2) * 6 / 2;
        for (int cell = 0; cell < 2; ++cell) {
            for (int row = 0; row < kLedGlyphRows; ++row) {
                for (int column = 0; column < kLedGlyphColumns; ++column) {
                    QCOMPARE(dots.Dot(firstColumn + cell * 6 + column, row), kOn);
                }
                // Column 5 of each cell is spacing and stays unlit even in a solid block.
                QCOMPARE(dots.Dot(firstColumn + cell * 6 + 5, row), kOff);
            }
        }
    }

    void textIsCentredAndLongTextCutAtBothEnds_data() {
        QTest::addColumn<int>("length");
        // The lengths cover text that fits, text that exactly fills the 24 cells, text one or two
        // cells over, and text far over.
        for (int length : {1, 2, 23, 24, 25, 26, 40}) {
            QTest::addRow("%d characters", length) << length;
        }
    }

    void textIsCentredAndLongTextCutAtBothEnds() {
        QFETCH(int, length);
        auto display = Make(QString(length, u'W'));
        const QRect area = display->CellArea();
        const int left = display->TextLeft();
        const int right = left + length * TRzLEDDisplay::kCellPitch;
        const int leftSpace = left - area.left();
        // An odd leftover pixel may go to the right only. Over 24 cells, both spaces are negative,
        // because the text runs past both ends.
        const int rightSpace = area.left() + area.width() - right;
        // Unlit cells (or cut-off) on both sides; the right never more than one pixel more.
        QVERIFY2(rightSpace - leftSpace == 0 || rightSpace - leftSpace == 1,
                 qPrintable(QStringLiteral("%1 %2").arg(leftSpace).arg(rightSpace)));
        // The text stays on the dot grid, so cut-off dots never show half.
        QCOMPARE((left - area.left()) % TRzLEDDisplay::kDotPitch, 0);
        const TDotImage dots = Render(*display);
        const TLedGlyph& w = LedGlyphFor(U'W');
        if (length > 24) {
            // Counts the dot columns hidden at the left. For 25 characters, 150 columns with 144
            // visible split evenly hides 3, so dot 0 shows glyph column 3 (3 % 6).
            const int cutColumns = -leftSpace / TRzLEDDisplay::kDotPitch;
            for (int row = 0; row < kLedGlyphRows; ++row) {
                const int column = cutColumns % 6;
                QCOMPARE(dots.Dot(0, row), column < 5 && w.Lit(column, row) ? kOn : kOff);
            }
        }
    }

    void dotsAreWholeDevicePixelSquaresAtEveryRatio_data() {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("dot");
        QTest::addColumn<int>("pitch");
        const QString clock = QStringLiteral("12:48:10");
        const QString cut(25, u'W');
        // Each row gives the frame, dot size and pitch in device pixels. At 1.5, for example, a
        // 3-pixel dot on a 4-pixel pitch leaves a 1-pixel gap.
        QTest::addRow("1") << 1.0 << clock << 1 << 2 << 3;
        QTest::addRow("1.25") << 1.25 << clock << 1 << 2 << 3;
        QTest::addRow("1.25, cut off") << 1.25 << cut << 1 << 2 << 3;
        QTest::addRow("1.5") << 1.5 << clock << 1 << 3 << 4;
        QTest::addRow("1.5, cut off") << 1.5 << cut << 1 << 3 << 4;
        QTest::addRow("1.75") << 1.75 << clock << 1 << 3 << 5;
        QTest::addRow("2") << 2.0 << clock << 2 << 4 << 6;
        QTest::addRow("3") << 3.0 << clock << 3 << 6 << 9;
    }

    void dotsAreWholeDevicePixelSquaresAtEveryRatio() {
        QFETCH(qreal, ratio);
        QFETCH(QString, caption);
        QFETCH(int, frame);
        QFETCH(int, dot);
        QFETCH(int, pitch);
        auto display = Make(caption);
        // Painted at 1 first: the picture at another ratio must not reuse that background.
        const QImage atOne = display->Picture(1);
        const QImage picture = display->Picture(ratio);
        // Sizes round as QSizeF::toSize does, so at 1.25 the picture is 546 by 38.
        QCOMPARE(picture.size(), (QSizeF(437, 30) * ratio).toSize());
        QCOMPARE(picture.devicePixelRatio(), ratio);

        const std::vector<TFoundDot> dots = FindDots(picture, frame);
        // All 1008 dots of 144 columns by 7 rows must be found, lit or not, each kept apart by
        // black gaps.
        QCOMPARE(dots.size(), std::size_t{24 * 6 * 7});
        QRect grid;
        for (const TFoundDot& found : dots) {
            QVERIFY2(found.uniform && found.rect.size() == QSize(dot, dot) &&
                         (found.colour == kOn || found.colour == kOff),
                     qPrintable(QStringLiteral("%1 x %2 at (%3, %4)")
                                    .arg(found.rect.width())
                                    .arg(found.rect.height())
                                    .arg(found.rect.left())
                                    .arg(found.rect.top())));
            grid = grid.united(found.rect);
        }
        // One pitch across rows and columns: 144 columns and 7 rows fill the span exactly.
        QCOMPARE(grid.width(), 143 * pitch + dot);
        QCOMPARE(grid.height(), 6 * pitch + dot);
        for (const TFoundDot& found : dots) {
            QCOMPARE((found.rect.left() - grid.left()) % pitch, 0);
            QCOMPARE((found.rect.top() - grid.top()) % pitch, 0);
        }
        // Centred inside the frame with truncating halves, counting each dot's gap with it.
        const int inner = picture.width() - 2 * frame;
        // At ratio 1, the inner width is 437 - 2 = 435 and the grid is 144 * 3 = 432, so the grid
        // starts 1 pixel inside the frame.
        QCOMPARE(grid.left() - frame, (inner - 144 * pitch) / 2);
        const int innerHeight = picture.height() - 2 * frame;
        QCOMPARE(grid.top() - frame, (innerHeight - 7 * pitch) / 2);

        // The same dots lit as at ratio 1.
        const QRect areaAtOne = display->CellArea();
        for (const TFoundDot& found : dots) {
            // Maps each found dot back to its column and row and compares its colour with the
            // ratio-1 grab at the same position.
            const int column = (found.rect.left() - grid.left()) / pitch;
            const int row = (found.rect.top() - grid.top()) / pitch;
            const QColor colourAtOne =
                atOne.pixelColor(areaAtOne.left() + column * TRzLEDDisplay::kDotPitch,
                                 areaAtOne.top() + row * TRzLEDDisplay::kDotPitch);
            QCOMPARE(found.colour, colourAtOne);
        }
        // Asking again at ratio 1 must give the same picture after the other ratio was drawn.
        QCOMPARE(display->Picture(1), atOne);

        // A paint asks for a part: it is that part of the whole, cut anywhere,
        // through a dot included.
        for (const QRect part : {QRect(17, 3, 29, 11), QRect(0, 0, 5, 5),
                                 QRect(picture.width() - 40, 1, 80, picture.height())}) {
            const QRect inside = part & picture.rect();
            QImage expected = picture.copy(inside);
            expected.setDevicePixelRatio(ratio);
            QCOMPARE(display->Picture(ratio, part), expected);
        }
    }

    void aTranslucentColourIsBlendedOverTheUnlitDot() {
        auto display = Make(QStringLiteral("8"));
        display->SetSegOnColor(QColor(255, 255, 0, 128));
        const QImage picture = display->Picture(1);
        const std::vector<TFoundDot> dots = FindDots(picture, 1);
        // Over the unlit dot it lights, half and half.
        const QColor blended = QColor::fromRgb(128, (255 + kOff.green()) / 2, 0);
        const auto lit = std::count_if(dots.begin(), dots.end(), [&](const TFoundDot& dot) {
            return dot.uniform && std::abs(dot.colour.red() - blended.red()) <= 1 &&
                   std::abs(dot.colour.green() - blended.green()) <= 1 && dot.colour.blue() == 0;
        });
        // Only requires that at least one dot shows the blend.
        QVERIFY(lit > 0);
    }

    void sameTextCausesNoRepaintAndANewOneRepaintsWhatChangedAtOnce() {
        auto display = Make(QStringLiteral("12:00:00"));
        display->show();
        QVERIFY(QTest::qWaitForWindowExposed(display.get()));
        QCoreApplication::processEvents();
        int paints = 0;
        QRect painted;
        // Counts paint events and keeps the last paint rectangle. It returns false so that the
        // widget still paints.
        struct TCounter : QObject {
            int* paints;
            QRect* painted;
            TCounter(int* p, QRect* r) : paints(p), painted(r) {}
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint) {
                    ++*paints;
                    *painted = static_cast<QPaintEvent*>(event)->rect();
                }
                return false;
            }
        } counter(&paints, &painted);
        display->installEventFilter(&counter);
        display->SetCaption(QStringLiteral("12:00:00"));
        QCoreApplication::processEvents();
        // Setting the same text leaves nothing to paint, even after the events are processed.
        QCOMPARE(paints, 0);
        // Only the cell that changed, with a pixel around it.
        display->SetCaption(QStringLiteral("12:00:01"));
        // The paint happens during SetCaption itself, because no events were processed before this
        // check.
        QCOMPARE(paints, 1);
        const int cellWidth = 6 * 3;
        const QRect area = display->CellArea();
        // Only character 7 changes, from 0 to 1. Its cell is 6 columns of 3 pixels, widened by one
        // pixel on every side.
        QCOMPARE(painted, QRect(display->TextLeft() + 7 * cellWidth - 1, area.top() - 1,
                                cellWidth + 2, area.height() + 2));
        // A text of another length moves: all of it.
        display->SetCaption(QStringLiteral("12:00:010"));
        QCOMPARE(paints, 2);
        // A different length moves the centred text, so the whole widget is painted.
        QCOMPARE(painted, display->rect());
    }

    void assistiveTechnologyReadsTheText() {
        auto display = Make(QStringLiteral("49d 17h 2m 47s"));
        display->setAccessibleName(QStringLiteral("System Up Time"));
        // The name comes from the accessible name, while Value and the text interface both return
        // the caption.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(display.get());
        QVERIFY(accessible != nullptr);
        QCOMPARE(accessible->role(), QAccessible::StaticText);
        QCOMPARE(accessible->text(QAccessible::Name), QString("System Up Time"));
        QCOMPARE(accessible->text(QAccessible::Value), QString("49d 17h 2m 47s"));
        QAccessibleTextInterface* text = accessible->textInterface();
        QVERIFY(text != nullptr);
        QCOMPARE(text->text(0, text->characterCount()), QString("49d 17h 2m 47s"));
    }
};

} // namespace quorvel

QTEST_MAIN(quorvel::LedDisplayTest)
#include "LedDisplayTest.moc"
