#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <vector>

namespace quorvel {

enum class TAlignment { taLeftJustify, taCenter, taRightJustify };
enum class TScrollType { stRightToLeft, stLeftToRight };

// Where the dots of a readout fall in device pixels: every dot a square of
// one size on one pitch, so that no dot is smeared across a pixel edge.
struct TLedGrid {
    int dotSize = 0;
    int pitch = 0;
    int frameWidth = 0;
    QRect area; // the whole cells, in device pixels from the readout's top-left
};

// An LED dot-matrix readout: one row of 5 x 7 character cells, each with an
// unlit column beside it. The width at scale 1 decides how many whole cells
// fit, and every scale shows that many.
class TRzLEDDisplay : public QWidget {
    Q_OBJECT
public:
    // The design at scale 1; other scales keep its number of cells and its
    // proportions on whole device pixels.
    static constexpr int kDotSize = 2;
    static constexpr int kDotPitch = 3; // the dot and the black line beside it
    static constexpr int kCellColumns = 6;
    static constexpr int kCellPitch = kCellColumns * kDotPitch;
    static constexpr int kFrameWidth = 1;

    explicit TRzLEDDisplay(QWidget* parent = nullptr);

    const QString& Caption() const { return caption_; }
    // A new text repaints at once, before this returns, unless the window
    // holds its redraw, which then paints it with the rest when it lets go;
    // the same text does nothing.
    void SetCaption(const QString& caption);

    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment);
    QColor SegOnColor() const { return segOnColor_; }
    void SetSegOnColor(const QColor& color);
    QColor SegOffColor() const { return segOffColor_; }
    void SetSegOffColor(const QColor& color);
    QColor BackColor() const { return backColor_; }
    void SetBackColor(const QColor& color);

    // Kept as settings; this window never scrolls.
    int ScrollDelay() const { return scrollDelayMs_; }
    void SetScrollDelay(int delayMs) { scrollDelayMs_ = delayMs; }
    bool Scrolling() const { return scrolling_; }
    void SetScrolling(bool scrolling) { scrolling_ = scrolling; }
    TScrollType ScrollType() const { return scrollType_; }
    void SetScrollType(TScrollType type) { scrollType_ = type; }

    int CellCount() const;
    // The area of whole cells, inside the frame.
    QRect CellArea() const;
    // Left edge of the text's first cell; left of CellArea when the text is too long.
    int TextLeft() const;
    // The same in dot columns from the grid's left, which holds at every scale.
    int TextColumn() const;

    // The readout as it shows at that device pixel ratio, one pixel a device
    // pixel; with a clip (in device pixels), only the part inside it.
    QImage Picture(qreal ratio, const QRect& deviceClip = {}) const;
    // What a new text must paint again, in the readout's own pixels: the
    // cells whose character changed, when the text kept its length and so
    // its place; otherwise the whole readout.
    QRect ChangedArea(const std::vector<char32_t>& before) const;

    QSize sizeHint() const override { return {437, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The grid for a readout of that many cells painted at that device pixel
    // ratio on deviceSize pixels.
    static TLedGrid GridFor(QSize deviceSize, qreal ratio, int cells);
    TLedGrid Grid(qreal ratio) const;
    QSize DeviceSize(qreal ratio) const;
    // Unlit dots and frame in device pixels, shared with every readout that looks the same.
    QImage UnlitPicture(qreal ratio) const;
    // Lights the text's dots inside lit (device pixels) in a picture whose
    // top-left pixel is the readout's pixel origin.
    void LightDots(QImage& picture, QPoint origin, const TLedGrid& grid, const QRect& lit) const;

    QString caption_;
    std::vector<char32_t> codes_;
    TAlignment alignment_ = TAlignment::taLeftJustify;
    QColor segOnColor_{0, 255, 0};
    QColor segOffColor_{0, 51, 0};
    QColor backColor_{0, 0, 0};
    int scrollDelayMs_ = 100;
    bool scrolling_ = false;
    TScrollType scrollType_ = TScrollType::stRightToLeft;
};

} // namespace quorvel
