#include "led/RzLEDDisplay.h"

#include "led/LedDisplayAccessible.h"
#include "led/LedFont.h"

#include <QEvent>
#include <QPainter>

#include <utility>

namespace quorvel {

TRzLEDDisplay::TRzLEDDisplay(QWidget* parent) : QWidget(parent) {
    InstallLedDisplayAccessibility();
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    resize(sizeHint());
}

void TRzLEDDisplay::SetCaption(const QString& caption) {
    if (caption == caption_) {
        return;
    }
    const QString oldCaption = std::exchange(caption_, caption);
    const QList<uint> ucs4 = caption_.toUcs4();
    codes_.assign(ucs4.begin(), ucs4.end());
    NotifyLedDisplayTextChanged(this, oldCaption);
    repaint();
}

void TRzLEDDisplay::SetAlignment(TAlignment alignment) {
    alignment_ = alignment;
    update();
}

void TRzLEDDisplay::SetSegOnColor(const QColor& color) {
    segOnColor_ = color;
    update();
}

void TRzLEDDisplay::SetSegOffColor(const QColor& color) {
    segOffColor_ = color;
    Invalidate();
}

void TRzLEDDisplay::SetBackColor(const QColor& color) {
    backColor_ = color;
    Invalidate();
}

int TRzLEDDisplay::CellCount() const {
    return std::max(0, (width() - 2 * kFrameWidth) / kCellPitch);
}

QRect TRzLEDDisplay::CellArea() const {
    const int innerWidth = width() - 2 * kFrameWidth;
    const int innerHeight = height() - 2 * kFrameWidth;
    const int cellsWidth = CellCount() * kCellPitch;
    const int rowsHeight = kLedGlyphRows * kDotPitch;
    return {kFrameWidth + (innerWidth - cellsWidth) / 2,
            kFrameWidth + (innerHeight - rowsHeight) / 2, cellsWidth, rowsHeight};
}

int TRzLEDDisplay::TextLeft() const {
    const QRect area = CellArea();
    const int textWidth = static_cast<int>(codes_.size()) * kCellPitch;
    switch (alignment_) {
    case TAlignment::taLeftJustify:
        return area.left();
    case TAlignment::taRightJustify:
        return area.left() + area.width() - textWidth;
    case TAlignment::taCenter:
        break;
    }
    // Truncating halves: a text too long by an odd amount loses one pixel
    // more at the right than at the left.
    return area.left() + (area.width() - textWidth) / 2;
}

void TRzLEDDisplay::Invalidate() {
    unlitBackground_ = QPixmap();
    update();
}

const QPixmap& TRzLEDDisplay::UnlitBackground() {
    const qreal ratio = devicePixelRatioF();
    if (!unlitBackground_.isNull() && unlitBackground_.deviceIndependentSize() == QSizeF(size()) &&
        unlitBackground_.devicePixelRatio() == ratio) {
        return unlitBackground_;
    }
    unlitBackground_ = QPixmap((QSizeF(size()) * ratio).toSize());
    unlitBackground_.setDevicePixelRatio(ratio);
    QPainter painter(&unlitBackground_);
    painter.fillRect(rect(), backColor_);
    // A 1-pixel sunken frame in the style's edge colours.
    const QRect r = rect();
    painter.fillRect(QRect(r.left(), r.top(), r.width(), kFrameWidth), palette().dark());
    painter.fillRect(QRect(r.left(), r.top(), kFrameWidth, r.height()), palette().dark());
    painter.fillRect(QRect(r.left(), r.bottom(), r.width(), kFrameWidth), palette().light());
    painter.fillRect(QRect(r.right(), r.top(), kFrameWidth, r.height()), palette().light());
    const QRect area = CellArea();
    for (int y = area.top(); y < area.top() + area.height(); y += kDotPitch) {
        for (int x = area.left(); x < area.left() + area.width(); x += kDotPitch) {
            painter.fillRect(x, y, kDotSize, kDotSize, segOffColor_);
        }
    }
    return unlitBackground_;
}

void TRzLEDDisplay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, UnlitBackground());
    const QRect area = CellArea();
    painter.setClipRect(area);
    int cellLeft = TextLeft();
    for (const char32_t code : codes_) {
        if (cellLeft + kCellPitch > area.left() && cellLeft < area.left() + area.width()) {
            const TLedGlyph& glyph = LedGlyphFor(code);
            for (int row = 0; row < kLedGlyphRows; ++row) {
                for (int column = 0; column < kLedGlyphColumns; ++column) {
                    if (glyph.Lit(column, row)) {
                        painter.fillRect(cellLeft + column * kDotPitch,
                                         area.top() + row * kDotPitch, kDotSize, kDotSize,
                                         segOnColor_);
                    }
                }
            }
        }
        cellLeft += kCellPitch;
    }
}

void TRzLEDDisplay::resizeEvent(QResizeEvent*) {
    unlitBackground_ = QPixmap();
}

void TRzLEDDisplay::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        Invalidate();
    }
    QWidget::changeEvent(event);
}

} // namespace quorvel
