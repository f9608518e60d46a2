#include "led/RzLEDDisplay.h"

#include "led/LedDisplayAccessible.h"
#include "led/LedFont.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>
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
    std::vector<char32_t> before(ucs4.begin(), ucs4.end());
    codes_.swap(before);
    NotifyLedDisplayTextChanged(this, oldCaption);
    // A clock's readout changes a cell or two a second: only those are painted again.
    repaint(ChangedArea(before));
}

QRect TRzLEDDisplay::ChangedArea(const std::vector<char32_t>& before) const {
    if (before.size() != codes_.size()) {
        return rect();
    }
    const qreal ratio = devicePixelRatioF();
    const TLedGrid grid = Grid(ratio);
    const int cellWidth = kCellColumns * grid.pitch;
    int cellLeft = grid.area.left() + TextColumn() * grid.pitch;
    QRect changed;
    for (std::size_t i = 0; i < codes_.size(); ++i, cellLeft += cellWidth) {
        if (codes_[i] != before[i]) {
            changed |= QRect(cellLeft, grid.area.top(), cellWidth, grid.area.height());
        }
    }
    changed &= grid.area;
    if (changed.isEmpty()) {
        return {};
    }
    // From device pixels to the readout's own, a pixel wider on every side,
    // so that no rounding at a fractional scale leaves an edge of a cell
    // unpainted; what lies around a cell is unlit and painted alike.
    const QRectF logical(changed.x() / ratio, changed.y() / ratio, changed.width() / ratio,
                         changed.height() / ratio);
    return logical.toAlignedRect().adjusted(-1, -1, 1, 1) & rect();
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
    update();
}

void TRzLEDDisplay::SetBackColor(const QColor& color) {
    backColor_ = color;
    update();
}

int TRzLEDDisplay::CellCount() const {
    return std::max(0, (width() - 2 * kFrameWidth) / kCellPitch);
}

TLedGrid TRzLEDDisplay::GridFor(QSize deviceSize, qreal ratio, int cells) {
    // A hair over, so that a ratio such as 4/3 gives a pitch of 4, not 3.99...
    const auto scaled = [ratio](int length) {
        return static_cast<int>(std::floor(length * ratio + 1e-6));
    };
    TLedGrid grid;
    grid.frameWidth = std::max(kFrameWidth, scaled(kFrameWidth));
    const int innerWidth = deviceSize.width() - 2 * grid.frameWidth;
    const int innerHeight = deviceSize.height() - 2 * grid.frameWidth;
    const int columns = cells * kCellColumns;
    // One whole-pixel pitch for the whole readout: the design's, rounded down
    // so that the cells of scale 1 still fit, and never so small that the dots
    // would touch.
    grid.pitch = scaled(kDotPitch);
    if (columns > 0) {
        grid.pitch = std::min(grid.pitch, innerWidth / columns);
    }
    grid.pitch = std::max(grid.pitch, 2);
    // Two thirds of the pitch, as at scale 1, and at least one pixel of gap.
    grid.dotSize =
        std::clamp(static_cast<int>(std::lround(grid.pitch * 2.0 / 3.0)), 1, grid.pitch - 1);
    const int cellsWidth = columns * grid.pitch;
    const int rowsHeight = kLedGlyphRows * grid.pitch;
    grid.area = {grid.frameWidth + (innerWidth - cellsWidth) / 2,
                 grid.frameWidth + (innerHeight - rowsHeight) / 2, cellsWidth, rowsHeight};
    return grid;
}

QSize TRzLEDDisplay::DeviceSize(qreal ratio) const {
    // Each edge of a child's place in its window is rounded to a device pixel
    // on its own, so at a fractional ratio a readout covers a pixel more or
    // less than its size times the ratio, by where it stands. The picture
    // fills exactly what it covers; a pixel left over would stay unpainted.
    const QPoint at = mapTo(window(), QPoint(0, 0));
    const auto covered = [ratio](int from, int length) {
        return qRound((from + length) * ratio) - qRound(from * ratio);
    };
    return {covered(at.x(), width()), covered(at.y(), height())};
}

TLedGrid TRzLEDDisplay::Grid(qreal ratio) const {
    return GridFor(DeviceSize(ratio), ratio, CellCount());
}

QRect TRzLEDDisplay::CellArea() const {
    return Grid(1).area;
}

int TRzLEDDisplay::TextColumn() const {
    const int columns = CellCount() * kCellColumns;
    const int textColumns = static_cast<int>(codes_.size()) * kCellColumns;
    switch (alignment_) {
    case TAlignment::taLeftJustify:
        return 0;
    case TAlignment::taRightJustify:
        return columns - textColumns;
    case TAlignment::taCenter:
        break;
    }
    // Truncating halves: a text too long by an odd number of columns loses one
    // column more at the right than at the left.
    return (columns - textColumns) / 2;
}

int TRzLEDDisplay::TextLeft() const {
    return CellArea().left() + TextColumn() * kDotPitch;
}

namespace {

// Everything the unlit picture of a readout is painted from.
struct TUnlitLook {
    QSize deviceSize;
    qreal ratio = 0;
    int cells = 0;
    QColor back;
    QColor off;
    QBrush dark;
    QBrush light;

    bool operator==(const TUnlitLook&) const = default;
};

struct TUnlitPicture {
    TUnlitLook look;
    QImage picture;
};

// Readouts that look alike share the picture of their unlit dots: the
// window's seven all do at a whole ratio, and at a fractional one differ at
// most by the pixel their place rounds to. A few looks are kept, the latest
// used first, so that a readout changing its look cannot grow the cache.
constexpr std::size_t kUnlitPicturesKept = 4;
std::vector<TUnlitPicture>& UnlitPictures() {
    static std::vector<TUnlitPicture> pictures;
    return pictures;
}

} // namespace

QImage TRzLEDDisplay::UnlitPicture(qreal ratio) const {
    const TLedGrid grid = Grid(ratio);
    TUnlitLook look{DeviceSize(ratio), ratio,        CellCount(),
                    backColor_,        segOffColor_, palette().dark(),
                    palette().light()};
    std::vector<TUnlitPicture>& pictures = UnlitPictures();
    const auto found =
        std::find_if(pictures.begin(), pictures.end(),
                     [&look](const TUnlitPicture& kept) { return kept.look == look; });
    if (found != pictures.end()) {
        std::rotate(pictures.begin(), found, found + 1);
        return pictures.front().picture;
    }
    // Painted in device pixels: a logical rectangle at a fractional ratio
    // would land on fractional edges and be rounded differently dot by dot.
    QImage picture(look.deviceSize, QImage::Format_RGB32);
    if (picture.isNull()) {
        return picture;
    }
    {
        QPainter painter(&picture);
        const QRect r = picture.rect();
        const int f = grid.frameWidth;
        painter.fillRect(r, backColor_);
        // A sunken frame in the style's edge colours.
        painter.fillRect(QRect(r.left(), r.top(), r.width(), f), look.dark);
        painter.fillRect(QRect(r.left(), r.top(), f, r.height()), look.dark);
        painter.fillRect(QRect(r.left(), r.bottom() - f + 1, r.width(), f), look.light);
        painter.fillRect(QRect(r.right() - f + 1, r.top(), f, r.height()), look.light);
        // Every unlit dot in one fill: a tile of one pitch, its dot in the
        // corner, laid from the grid's corner. The grid is a whole number of
        // pitches each way, so the tiles end where the grid does.
        QImage tile(grid.pitch, grid.pitch, QImage::Format_RGB32);
        tile.fill(backColor_);
        {
            QPainter tilePainter(&tile);
            tilePainter.fillRect(0, 0, grid.dotSize, grid.dotSize, segOffColor_);
        }
        painter.setBrushOrigin(grid.area.topLeft());
        painter.fillRect(grid.area, QBrush(tile));
    }
    if (pictures.size() == kUnlitPicturesKept) {
        pictures.pop_back();
    }
    pictures.insert(pictures.begin(), {std::move(look), picture});
    return picture;
}

QImage TRzLEDDisplay::Picture(qreal ratio, const QRect& deviceClip) const {
    const QImage unlit = UnlitPicture(ratio);
    if (unlit.isNull()) {
        return unlit;
    }
    const QRect part = deviceClip.isEmpty() ? unlit.rect() : deviceClip & unlit.rect();
    if (part.isEmpty()) {
        return {};
    }
    // Only the part is copied from the shared unlit picture: a clock's paint
    // asks for a cell or two of the whole readout.
    QImage picture = part == unlit.rect() ? unlit : unlit.copy(part);
    const TLedGrid grid = Grid(ratio);
    LightDots(picture, part.topLeft(), grid, grid.area & part);
    picture.setDevicePixelRatio(ratio);
    return picture;
}

void TRzLEDDisplay::LightDots(QImage& picture, QPoint origin, const TLedGrid& grid,
                              const QRect& lit) const {
    if (lit.isEmpty()) {
        return;
    }
    // An opaque colour is written straight into the pixels, which is most of
    // what a paint costs; a translucent one is blended by a painter.
    std::optional<QPainter> painter;
    uchar* bits = nullptr;
    if (segOnColor_.alpha() != 255) {
        painter.emplace(&picture);
        painter->translate(-origin);
    } else {
        bits = picture.bits(); // detaches once, where each line's pointer would again
    }
    const qsizetype stride = picture.bytesPerLine();
    const QRgb on = segOnColor_.rgb();
    // Half-open bounds of what may be lit, in the picture's own pixels.
    const int litLeft = lit.left() - origin.x();
    const int litRight = lit.right() + 1 - origin.x();
    const int litTop = lit.top() - origin.y();
    const int litBottom = lit.bottom() + 1 - origin.y();
    const int cellWidth = kCellColumns * grid.pitch;
    const int gridTop = grid.area.top() - origin.y();
    int cellLeft = grid.area.left() + TextColumn() * grid.pitch - origin.x();
    for (const char32_t code : codes_) {
        if (cellLeft + cellWidth > litLeft && cellLeft < litRight) {
            const TLedGlyph& glyph = LedGlyphFor(code);
            for (int row = 0; row < kLedGlyphRows; ++row) {
                const int dotTop = gridTop + row * grid.pitch;
                const int top = std::max(dotTop, litTop);
                const int bottom = std::min(dotTop + grid.dotSize, litBottom);
                if (top >= bottom) {
                    continue;
                }
                for (int column = 0; column < kLedGlyphColumns; ++column) {
                    if (!glyph.Lit(column, row)) {
                        continue;
                    }
                    const int dotLeft = cellLeft + column * grid.pitch;
                    const int left = std::max(dotLeft, litLeft);
                    const int right = std::min(dotLeft + grid.dotSize, litRight);
                    if (left >= right) {
                        continue;
                    }
                    if (painter) {
                        painter->fillRect(
                            QRect(left + origin.x(), top + origin.y(), right - left, bottom - top),
                            segOnColor_);
                        continue;
                    }
                    for (int y = top; y < bottom; ++y) {
                        auto* line = reinterpret_cast<QRgb*>(bits + y * stride);
                        std::fill(line + left, line + right, on);
                    }
                }
            }
        }
        cellLeft += cellWidth;
    }
}

void TRzLEDDisplay::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // A picture of device pixels drawn at a whole device pixel: every dot
    // lands on the same whole-pixel offset, whatever fraction the readout's
    // place has. Only the cells the event asks for, a pixel around for rounding.
    const qreal ratio = devicePixelRatioF();
    const QRectF asked = QRectF(event->rect()).adjusted(-1, -1, 1, 1);
    const QRect part =
        QRect(QRectF(asked.topLeft() * ratio, asked.size() * ratio).toAlignedRect()) &
        QRect(QPoint(0, 0), DeviceSize(ratio));
    if (part.isEmpty()) {
        return;
    }
    painter.drawImage(QPointF(part.topLeft()) / ratio, Picture(ratio, part));
}

void TRzLEDDisplay::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace quorvel
