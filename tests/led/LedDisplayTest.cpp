#include "led/LedFont.h"
#include "led/RzLEDDisplay.h"

#include <QAccessible>
#include <QImage>
#include <QtTest>

namespace quorvel {
namespace {

const QColor kOn(255, 255, 0);
const QColor kOff(0, 51, 0);

// Which dots of the readout's grid are lit, read back from what it painted.
struct TDotImage {
    QImage image;
    QRect area;

    QColor Dot(int column, int row) const {
        return image.pixelColor(area.left() + column * TRzLEDDisplay::kDotPitch,
                                area.top() + row * TRzLEDDisplay::kDotPitch);
    }
    int Columns() const { return area.width() / TRzLEDDisplay::kDotPitch; }
};

TDotImage Render(TRzLEDDisplay& display) {
    return {display.grab().toImage(), display.CellArea()};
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
        QCOMPARE(dots.image.pixelColor(first + QPoint(1, 1)), kOff);
        QCOMPARE(dots.image.pixelColor(first + QPoint(2, 0)), QColor(Qt::black));
        QCOMPARE(dots.image.pixelColor(first + QPoint(0, 2)), QColor(Qt::black));
        QVERIFY(dots.image.pixelColor(0, 0) != QColor(Qt::black));
    }

    void aCharacterIsDrawnFromItsGlyphInTheMiddle() {
        auto display = Make(QStringLiteral("8"));
        const TDotImage dots = Render(*display);
        const int firstColumn = (24 - 1) * 6 / 2; // centred: 69 columns of 144 on its left
        QCOMPARE(display->TextLeft(), dots.area.left() + firstColumn * TRzLEDDisplay::kDotPitch);
        const TLedGlyph& glyph = LedGlyphFor(U'8');
        for (int row = 0; row < kLedGlyphRows; ++row) {
            for (int column = 0; column < 6; ++column) {
                const bool lit = column < kLedGlyphColumns && glyph.Lit(column, row);
                QCOMPARE(dots.Dot(firstColumn + column, row), lit ? kOn : kOff);
            }
        }
        for (int row = 0; row < kLedGlyphRows; ++row) {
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
                QCOMPARE(dots.Dot(firstColumn + cell * 6 + 5, row), kOff);
            }
        }
    }

    void textIsCentredAndLongTextCutAtBothEnds_data() {
        QTest::addColumn<int>("length");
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
        const int rightSpace = area.left() + area.width() - right;
        // Unlit cells (or cut-off) on both sides; the right never more than one pixel more.
        QVERIFY2(rightSpace - leftSpace == 0 || rightSpace - leftSpace == 1,
                 qPrintable(QStringLiteral("%1 %2").arg(leftSpace).arg(rightSpace)));
        // The text stays on the dot grid, so cut-off dots never show half.
        QCOMPARE((left - area.left()) % TRzLEDDisplay::kDotPitch, 0);
        const TDotImage dots = Render(*display);
        const TLedGlyph& w = LedGlyphFor(U'W');
        if (length > 24) {
            const int cutColumns = -leftSpace / TRzLEDDisplay::kDotPitch;
            for (int row = 0; row < kLedGlyphRows; ++row) {
                const int column = cutColumns % 6;
                QCOMPARE(dots.Dot(0, row), column < 5 && w.Lit(column, row) ? kOn : kOff);
            }
        }
    }

    void sameTextCausesNoRepaintAndANewOneRepaintsAtOnce() {
        auto display = Make(QStringLiteral("12:00:00"));
        display->show();
        QVERIFY(QTest::qWaitForWindowExposed(display.get()));
        QCoreApplication::processEvents();
        int paints = 0;
        struct TCounter : QObject {
            int* paints;
            explicit TCounter(int* p) : paints(p) {}
            bool eventFilter(QObject*, QEvent* event) override {
                *paints += event->type() == QEvent::Paint;
                return false;
            }
        } counter(&paints);
        display->installEventFilter(&counter);
        display->SetCaption(QStringLiteral("12:00:00"));
        QCoreApplication::processEvents();
        QCOMPARE(paints, 0);
        display->SetCaption(QStringLiteral("12:00:01"));
        QCOMPARE(paints, 1);
    }

    void assistiveTechnologyReadsTheText() {
        auto display = Make(QStringLiteral("49d 17h 2m 47s"));
        display->setAccessibleName(QStringLiteral("System Up Time"));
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
